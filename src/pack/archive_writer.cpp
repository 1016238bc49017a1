#include "pack/archive_writer.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "archive/archive_format.h"
#include "bitstream/bit_writer.h"
#include "common/ordered_work.h"
#include "common/path_text.h"
#include "pack/folder_walk.h"

namespace datrepack {
namespace {

using Kind = Outcome::Kind;

// Files are read and coded in pieces of this many bytes, a multiple of 8 so that every piece
// but an entry's last ends on a byte boundary.
constexpr std::size_t kPieceBytes = 64 * 1024;
// What a coder may commit beyond its bound for a piece: bits it held back from earlier ones.
constexpr std::size_t kCoderSlack = 64;

// Files up to this size are read and coded ahead by the workers; larger ones are streamed by
// the main thread in their turn, so that no file is held in memory whole.
constexpr std::int64_t kAheadFileBytes = 32 << 20;
// Coded pieces smaller than this are gathered, up to kStagedBytes, and written together: the
// coded bytes of small files then reach the archive in a few large writes.
constexpr std::size_t kDirectBytes = 64 << 10;
constexpr std::size_t kStagedBytes = 1 << 20;
// Coded data in flight: files coded ahead and not yet written to the archive.
constexpr std::uint64_t kInFlightBudget = 64ull << 20;

// Coded buffers that the main thread has written, handed back for the workers to fill again, so
// that the buffers of small files are seldom allocated and freed: each allocation in a worker's
// arena that another thread frees makes the arena shrink and grow again, and every thread waits
// on the system's lock of the address space while it does.
class BufferPool {
 public:
  explicit BufferPool(std::size_t most) : most_(most) {}
  std::vector<std::uint8_t> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffers_.empty()) return {};
    std::vector<std::uint8_t> buffer = std::move(buffers_.back());
    buffers_.pop_back();
    return buffer;
  }
  // Keeps `buffer` when it is small and the pool has room; otherwise it goes.
  void give(std::vector<std::uint8_t>&& buffer) {
    if (buffer.capacity() > kPooledBytes) return;
    buffer.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffers_.size() < most_) buffers_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kPooledBytes = 256 << 10;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::size_t most_;
};

// What coding one file gave.
struct CodedFile {
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
  bool readFailed = false;  // reading broke off; what came before it is coded
  bool stopped = false;     // the sink refused
};

// The one routine that codes a file: reads `source` in pieces to its end and codes each into
// `sink`. The file gives exactly the bytes it has now, whatever size it had at collection.
CodedFile codeFile(const platform::Source& source, EntryCoder& coder,
                   std::vector<std::uint8_t>& input, CodedSink& sink) {
  CodedFile coded;
  for (;;) {
    // A short piece means the end of the file, or a failed read.
    const std::size_t got =
        source.readAt(coded.size, input.data(), input.size(), &coded.readFailed);
    if (got > 0 && !coder.code(input.data(), got, sink, coded.checksum)) {
      coded.stopped = true;
      return coded;
    }
    coded.size += static_cast<std::int64_t>(got);
    if (got < input.size()) break;
  }
  coded.stopped = !coder.finish(sink, coded.checksum);
  return coded;
}

// Coded bytes gathered in memory, up to a limit.
class BufferSink final : public CodedSink {
 public:
  BufferSink(std::vector<std::uint8_t>& bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}
  std::uint8_t* room(std::size_t size) override {
    at_ = bytes_.size();
    bytes_.resize(at_ + size);
    return bytes_.data() + at_;
  }
  bool commit(std::size_t size) override {
    bytes_.resize(at_ + size);
    return bytes_.size() <= limit_;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t limit_;
  std::size_t at_ = 0;
};

}  // namespace

// One file read and coded ahead by a worker.
struct ArchiveWriter::Encoded {
  enum Kind { kReady, kOpenFailed, kReadFailed, kLarge };
  Kind kind = kLarge;               // kLarge: left to the main thread
  std::vector<std::uint8_t> coded;  // for kReadFailed: what was coded before the error
  std::uint32_t checksum = 0;
  std::int64_t size = 0;
  int error = 0;
};

// Coded bytes straight into the archive, through the writer's coded-piece buffer.
class ArchiveWriter::ArchiveSink final : public CodedSink {
 public:
  ArchiveSink(ArchiveWriter& writer, platform::TempFile& archive)
      : writer_(writer), archive_(archive) {}
  std::uint8_t* room(std::size_t size) override {
    if (writer_.coded_.size() < size) writer_.coded_.resize(size);
    return writer_.coded_.data();
  }
  bool commit(std::size_t size) override {
    return writer_.append(writer_.coded_.data(), size, archive_);
  }

 private:
  ArchiveWriter& writer_;
  platform::TempFile& archive_;
};

ArchiveWriter::ArchiveWriter()
    : makeCoder_([] { return std::make_unique<LiteralCoder>(); }),
      coder_(makeCoder_()),
      threads_(platform::usableProcessors()) {}

void ArchiveWriter::setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder) {
  makeCoder_ = std::move(makeCoder);
  coder_ = makeCoder_();
}

Outcome ArchiveWriter::collect(const platform::Folder& base, const std::string& folder,
                               const Reporter& report, const platform::FileIdentity& skip) {
  try {
    std::vector<std::string> paths;
    int found = 0;
    if (!listFiles(base, folder, paths, found)) return Outcome::ofPath(Kind::kListFailed, folder);
    report(Outcome::ofStep(Kind::kListed, found));
    const auto shared = std::make_shared<const platform::Folder>(base.duplicate());
    const std::size_t before = items_.size();
    items_.reserve(items_.size() + paths.size());
    for (const std::string& path : paths) addItem(shared, path, skip, report);
    reportDuplicateNames(before, report);
    Outcome done = Outcome::ofPath(Kind::kDone, folder);
    done.count = found;
    return done;
  } catch (const std::bad_alloc&) {
    return Outcome::ofPath(Kind::kOutOfMemory, folder);
  }
}

bool ArchiveWriter::listFiles(const platform::Folder& base, const std::string& folder,
                              std::vector<std::string>& paths, int& found) {
  return walkFolder(base, folder, paths, found);
}

void ArchiveWriter::addItem(const std::shared_ptr<const platform::Folder>& folder,
                            const std::string& path, const platform::FileIdentity& skip,
                            const Reporter& report) {
  const platform::FileInfo info = folder->examine(path);
  if (!info.opened || !info.plain) {
    // A file that cannot be read, a folder that cannot be listed, a FIFO or a device.
    report(Outcome::ofPath(Kind::kOpenFailed, path));
    return;
  }
  if (skip.valid && info.identity == skip) return;
  if (info.size > format::kMaxArchiveBytes) {
    report(Outcome::ofPath(Kind::kSizeLimit, path));
    return;
  }
  SourceItem item;
  if (!platform::entryNameFor(text::lastComponent(path), item.name) ||
      item.name.size() >= static_cast<std::size_t>(format::kNameCapacity)) {
    report(Outcome::ofPath(Kind::kNameRefused, path));
    return;
  }
  item.size = static_cast<std::int32_t>(info.size);
  item.path = path;
  item.folder = folder;
  items_.push_back(std::move(item));
}

void ArchiveWriter::reportDuplicateNames(std::size_t first, const Reporter& report) const {
  // Extraction would keep only one file of each name; the rows of all are stored as the format
  // allows, but the user hears of each later one.
  std::unordered_set<std::string_view> names;
  names.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!names.insert(items_[i].name).second && i >= first) {
      report(Outcome::ofPath(Kind::kDuplicateName, items_[i].path));
    }
  }
}

Outcome ArchiveWriter::archiveFailure(Outcome::Kind kind, int error) const {
  return Outcome::ofPath(kind, name_, error);
}

Outcome ArchiveWriter::write(const platform::Folder& base, const std::string& path,
                             const Reporter& report) {
  name_ = path;
  // The temporary file goes beside the target, so that one rename puts it in place.
  const std::size_t separator = text::lastSeparator(path);
  platform::Folder parent;
  int error = 0;
  if (separator != text::kNoSeparator) {
    parent = platform::Folder::open(base, path.substr(0, separator), &error);
    if (!parent.valid()) return archiveFailure(Kind::kCreateFailed, error);
  }
  const platform::Folder& folder = parent.valid() ? parent : base;
  const std::string name(text::lastComponent(path));
  if (folder.isFolder(name)) return archiveFailure(Kind::kCreateFailed);
  // Whatever goes wrong from here on, the temporary file goes and the target stays as it was.
  platform::TempFile archive(folder);
  if (!archive.isOpen()) return archiveFailure(Kind::kCreateFailed, archive.error());
  try {
    input_.resize(kPieceBytes);
    coded_.resize(static_cast<std::size_t>(coder_->codedBound(kPieceBytes)) + kCoderSlack);
    staged_.clear();
    staged_.reserve(kStagedBytes);
    writeHeader();
  } catch (const std::bad_alloc&) {
    return archiveFailure(Kind::kOutOfMemory);
  }
  if (!storeItems(archive, report)) return failure_;
  report(Outcome::ofStep(Kind::kTableBegins));
  std::int32_t rows = 0;
  if (!writeTable(archive, rows)) return failure_;
  if (!patchHeader(archive, rows)) return archiveFailure(Kind::kWriteFailed, archive.error());
  switch (archive.commit(name, true)) {
    case platform::TempFile::Commit::kDone:
      return Outcome::ofPath(Kind::kDone, path);
    case platform::TempFile::Commit::kWriteFailed:
      return archiveFailure(Kind::kWriteFailed, archive.error());
    case platform::TempFile::Commit::kReplaceFailed:
      break;
  }
  return archiveFailure(Kind::kCreateFailed, archive.error());
}

void ArchiveWriter::writeHeader() {
  // The identifier and nine zero bytes, which patchHeader() partly overwrites at the end.
  BitWriter header(staged_);
  header.writeBits(format::kIdentifierField, 32);
  header.writeBits(0, 32);
  header.writeBits(0, 32);
  header.writeBits(0, 8);
  position_ = format::kDataStart;
}

bool ArchiveWriter::storeItems(platform::TempFile& archive, const Reporter& report) {
  BufferPool pool(2 * static_cast<std::size_t>(threads_ > 0 ? threads_ : 0));
  std::optional<OrderedWork<Encoded>> ahead;
  std::vector<std::vector<std::uint8_t>> inputs;
  std::vector<std::unique_ptr<EntryCoder>> coders;
  if (threads_ > 1 && items_.size() > 1) {
    try {
      inputs.resize(static_cast<std::size_t>(threads_));
      coders.resize(static_cast<std::size_t>(threads_));
      ahead.emplace(
          threads_, items_.size(),
          [this, &inputs, &coders, &pool](int worker, std::size_t i) {
            std::unique_ptr<EntryCoder>& coder = coders[static_cast<std::size_t>(worker)];
            if (coder == nullptr) coder = makeCoder_();
            return encodeItem(i, inputs[static_cast<std::size_t>(worker)], *coder, pool.take());
          },
          [this](std::size_t i) {
            const std::int64_t size = items_[i].size;
            return size > kAheadFileBytes ? 0
                                          : static_cast<std::uint64_t>(coder_->codedBound(size));
          },
          kInFlightBudget);
    } catch (const std::bad_alloc&) {
      ahead.reset();  // the main thread streams every file
    }
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    report(Outcome::begin(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1));
    Stored stored;
    if (ahead) {
      Encoded encoded;
      try {
        encoded = ahead->take(i);
      } catch (const std::bad_alloc&) {
        encoded = Encoded{};  // streamed by the main thread, which needs no more memory
      }
      stored = encoded.kind == Encoded::kLarge ? storeItem(i, archive, report)
                                               : storeEncoded(i, encoded, archive, report);
      pool.give(std::move(encoded.coded));
    } else {
      stored = storeItem(i, archive, report);
    }
    if (stored == Stored::kArchiveFailed) return false;
  }
  ahead.reset();
  return writeStaged(archive);
}

bool ArchiveWriter::writeTable(platform::TempFile& archive, std::int32_t& rows) {
  tableOffset_ = static_cast<std::int32_t>(position_);
  std::vector<std::uint8_t> table;
  try {
    BitWriter bits(table);
    for (const SourceItem& item : items_) {
      if (!item.stored) continue;
      bits.writeVarint(item.reserved1);
      bits.writeVarint(item.reserved2);
      bits.writeVarint(static_cast<std::int32_t>(item.checksum));
      bits.writeVarint(item.offset);
      bits.writeVarint(item.size);
      bits.writeString(item.name.c_str());
      ++rows;
    }
    bits.flush();
  } catch (const std::bad_alloc&) {
    failure_ = archiveFailure(Kind::kOutOfMemory);
    return false;
  }
  return append(table.data(), table.size(), archive) && writeStaged(archive);
}

bool ArchiveWriter::patchHeader(platform::TempFile& archive, std::int32_t rows) {
  // At most 68 bits: they end within the nine zero bytes after the identifier.
  std::vector<std::uint8_t> fields;
  BitWriter bits(fields);
  bits.writeVarint(rows);
  bits.writeVarint(tableOffset_);
  bits.flush();
  return archive.writeAt(format::kHeaderFieldsOffset, fields.data(), fields.size());
}

ArchiveWriter::Stored ArchiveWriter::storeItem(std::size_t index, platform::TempFile& archive,
                                               const Reporter& report) {
  SourceItem& item = items_[index];
  if (item.archive != nullptr) return copyItem(index, archive, report);
  platform::Source source(*item.folder, item.path);
  if (!source.isOpen()) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), source.error()));
    return Stored::kLeftOut;
  }
  const std::int64_t offset = position_;
  ArchiveSink sink(*this, archive);
  const CodedFile coded = codeFile(source, *coder_, input_, sink);
  if (coded.stopped) return Stored::kArchiveFailed;
  if (coded.readFailed) {
    // The bytes already written stay as an unused gap; the reader goes by the rows alone.
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  item.offset = static_cast<std::int32_t>(offset);
  item.size = static_cast<std::int32_t>(coded.size);
  item.checksum = coded.checksum;
  item.stored = true;
  return Stored::kDone;
}

ArchiveWriter::Stored ArchiveWriter::copyItem(std::size_t index, platform::TempFile& archive,
                                              const Reporter& report) {
  SourceItem& item = items_[index];
  const std::int64_t offset = position_;
  for (std::int64_t done = 0; done < item.codedBytes;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(item.codedBytes - done, static_cast<std::int64_t>(input_.size())));
    const std::size_t got = item.archive->readAt(item.codedOffset + done, input_.data(), want);
    if (got < want) {
      report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
      return Stored::kLeftOut;
    }
    if (!append(input_.data(), got, archive)) return Stored::kArchiveFailed;
    done += static_cast<std::int64_t>(got);
  }
  item.offset = static_cast<std::int32_t>(offset);
  item.stored = true;
  return Stored::kDone;
}

ArchiveWriter::Encoded ArchiveWriter::encodeItem(std::size_t index,
                                                 std::vector<std::uint8_t>& input,
                                                 EntryCoder& coder,
                                                 std::vector<std::uint8_t> buffer) const {
  const SourceItem& item = items_[index];
  Encoded encoded;
  encoded.coded = std::move(buffer);
  if (item.size > kAheadFileBytes || item.archive != nullptr) return encoded;  // kLarge
  platform::Source source(*item.folder, item.path);
  if (!source.isOpen()) {
    encoded.kind = Encoded::kOpenFailed;
    encoded.error = source.error();
    return encoded;
  }
  if (input.size() < kPieceBytes) input.resize(kPieceBytes);
  encoded.coded.reserve(static_cast<std::size_t>(coder.codedBound(item.size)));
  // A file that grew far beyond its measured size is left to the streaming path.
  BufferSink sink(encoded.coded, static_cast<std::size_t>(2 * kAheadFileBytes));
  const CodedFile coded = codeFile(source, coder, input, sink);
  if (coded.stopped) return Encoded{};
  encoded.kind = coded.readFailed ? Encoded::kReadFailed : Encoded::kReady;
  encoded.checksum = coded.checksum;
  encoded.size = coded.size;
  return encoded;
}

ArchiveWriter::Stored ArchiveWriter::storeEncoded(std::size_t index, Encoded& encoded,
                                                  platform::TempFile& archive,
                                                  const Reporter& report) {
  SourceItem& item = items_[index];
  if (encoded.kind == Encoded::kOpenFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), encoded.error));
    return Stored::kLeftOut;
  }
  const std::int64_t offset = position_;
  if (!append(encoded.coded.data(), encoded.coded.size(), archive)) return Stored::kArchiveFailed;
  if (encoded.kind == Encoded::kReadFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  item.offset = static_cast<std::int32_t>(offset);
  item.size = static_cast<std::int32_t>(encoded.size);
  item.checksum = encoded.checksum;
  item.stored = true;
  return Stored::kDone;
}

bool ArchiveWriter::append(const std::uint8_t* coded, std::size_t bytes,
                           platform::TempFile& archive) {
  if (position_ + static_cast<std::int64_t>(bytes) > format::kMaxArchiveBytes) {
    failure_ = archiveFailure(Kind::kSizeLimit);
    return false;
  }
  position_ += static_cast<std::int64_t>(bytes);
  if (bytes < kDirectBytes) {
    if (staged_.size() + bytes > kStagedBytes && !writeStaged(archive)) return false;
    staged_.insert(staged_.end(), coded, coded + bytes);
    return true;
  }
  if (!writeStaged(archive)) return false;
  if (!archive.write(coded, bytes)) {
    failure_ = archiveFailure(Kind::kWriteFailed, archive.error());
    return false;
  }
  return true;
}

bool ArchiveWriter::writeStaged(platform::TempFile& archive) {
  if (staged_.empty()) return true;
  const bool written = archive.write(staged_.data(), staged_.size());
  staged_.clear();
  if (!written) {
    failure_ = archiveFailure(Kind::kWriteFailed, archive.error());
    return false;
  }
  return true;
}

}  // namespace datrepack
