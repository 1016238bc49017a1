#include "pack/archive_writer.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "archive/archive_format.h"
#include "archive/entry_coding.h"
#include "bitstream/bit_writer.h"
#include "common/console.h"
#include "common/messages.h"
#include "common/ordered_work.h"
#include "common/path_text.h"

namespace datrepack {
namespace {

// Files are read and coded in pieces of this many bytes, a multiple of 8 so that every piece
// but an entry's last ends on a byte boundary.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Files up to this size are read and coded ahead by the workers; larger ones are streamed by
// the main thread in their turn, so that no file is held in memory whole.
constexpr std::int64_t kAheadFileBytes = 32 << 20;
// Coded pieces smaller than this are gathered, up to kStagedBytes, and written together: the
// coded bytes of small files then reach the archive in a few large writes.
constexpr std::size_t kDirectBytes = 64 << 10;
constexpr std::size_t kStagedBytes = 1 << 20;
// Coded data in flight: files coded ahead and not yet written to the archive.
constexpr std::uint64_t kInFlightBudget = 64ull << 20;

}  // namespace

ArchiveWriter::ArchiveWriter() : threads_(platform::usableProcessors()) {}

void ArchiveWriter::collect(const std::string& folder, const std::string& skip) {
  std::vector<std::string> paths;
  int found = 0;
  if (!listFiles(folder, paths, found)) {
    console::print(messages::kListFailed);
    return;
  }
  console::print(messages::kFileCount, found);
  allocateItems(paths.size());
  const platform::FileIdentity skipIdentity =
      skip.empty() ? platform::FileIdentity{} : platform::identify(skip);
  for (const std::string& path : paths) addItem(path, skipIdentity);
}

bool ArchiveWriter::listFiles(const std::string& folder, std::vector<std::string>& paths,
                              int& found) {
  // Folders are told from files by trying to list them.
  platform::FolderListing listing(folder);
  if (!listing.started()) return false;
  found = 0;
  std::string name;
  bool plainFile = false;
  // A listing that breaks off ends the walk of this folder with what it gave.
  while (listing.next(name, plainFile) == platform::FolderListing::Step::kEntry) {
    if (name.empty() || name.front() == '.') continue;
    std::string path = folder + "/" + name;
    int below = 0;
    // What the system already knows to be a plain file is not tried as a folder.
    if (!plainFile && listFiles(path, paths, below) && below > 0) {
      found += below;
    } else {
      // A file, or a folder that yields no files: one path, which takes no item later if it
      // cannot be opened as a file.
      paths.push_back(std::move(path));
      ++found;
    }
  }
  return true;
}

void ArchiveWriter::allocateItems(std::size_t n) {
  items_.clear();
  items_.reserve(n);
}

void ArchiveWriter::addItem(const std::string& path, const platform::FileIdentity& skip) {
  platform::FileInfo info;
  platform::File file(platform::openFile(path, "rb", &info));
  if (!file || !info.plain) return;
  if (skip.valid && info.identity == skip) return;
  const std::int64_t size = info.size;
  if (size > format::kMaxArchiveBytes) {
    console::print(messages::kSizeLimit, path);
    return;
  }
  const std::string_view name = text::lastComponent(path);
  if (name.size() >= static_cast<std::size_t>(format::kNameCapacity)) {
    console::print(messages::kFileNameBad, path);
    return;
  }
  SourceItem item;
  item.size = static_cast<std::int32_t>(size);
  item.path = path;
  item.name = std::string(name);
  items_.push_back(std::move(item));
}

void ArchiveWriter::write(const std::string& archiveName) {
  console::print(messages::kPackStart);
  if (platform::isFolder(archiveName)) {
    console::print(messages::kFileCreateFailed, archiveName);
    return;
  }
  const std::size_t separator = text::lastSeparator(archiveName);
  const std::string folder =
      separator == text::kNoSeparator ? std::string() : archiveName.substr(0, separator);
  std::string tempPath;
  platform::File archive(platform::createTempFile(folder, tempPath));
  if (!archive) {
    console::print(messages::kFileCreateFailed, archiveName);
    return;
  }
  // Whatever goes wrong from here on, the temporary file goes and the target stays as it was.
  auto fail = [&](const char* message) {
    archive.close();
    platform::removeFile(tempPath);
    console::print(message, archiveName);
  };
  try {
    input_.resize(kPieceBytes);
    coded_.resize(static_cast<std::size_t>(literalCodedBytes(kPieceBytes)));
    staged_.clear();
    staged_.reserve(kStagedBytes);
  } catch (const std::bad_alloc&) {
    fail(messages::kOutOfMemory);
    return;
  }

  {
    BitWriter header(staged_);
    header.writeBits(format::kIdentifierField, 32);
    header.writeBits(0, 32);
    header.writeBits(0, 32);
    header.writeBits(0, 8);
  }
  position_ = format::kDataStart;

  const auto total = static_cast<int>(items_.size());
  std::optional<OrderedWork<Encoded>> ahead;
  std::vector<std::vector<std::uint8_t>> inputs;
  if (threads_ > 1 && items_.size() > 1) {
    inputs.resize(static_cast<std::size_t>(threads_));
    ahead.emplace(
        threads_, items_.size(),
        [this, &inputs](int worker, std::size_t i) {
          return encodeItem(i, inputs[static_cast<std::size_t>(worker)]);
        },
        [this](std::size_t i) {
          const std::int64_t size = items_[i].size;
          return size > kAheadFileBytes ? 0 : static_cast<std::uint64_t>(literalCodedBytes(size));
        },
        kInFlightBudget);
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    console::progress(static_cast<int>(i) + 1, total, items_[i].name);
    Stored stored;
    if (ahead) {
      Encoded encoded = ahead->take(i);
      stored = encoded.kind == Encoded::kLarge
                   ? storeItem(i, archive.get(), archiveName)
                   : storeEncoded(i, encoded, archive.get(), archiveName);
    } else {
      stored = storeItem(i, archive.get(), archiveName);
    }
    if (stored == Stored::kArchiveFailed) {
      ahead.reset();
      archive.close();
      platform::removeFile(tempPath);
      return;
    }
  }
  ahead.reset();
  if (writeStaged(archive.get(), archiveName) == Stored::kArchiveFailed) {
    archive.close();
    platform::removeFile(tempPath);
    return;
  }
  console::print(messages::kWritingTable);
  tableOffset_ = static_cast<std::int32_t>(position_);

  std::vector<std::uint8_t> table;
  std::int32_t rows = 0;
  try {
    BitWriter bits(table);
    for (const SourceItem& item : items_) {
      if (!item.stored) continue;
      bits.writeVarint(0);
      bits.writeVarint(0);
      bits.writeVarint(static_cast<std::int32_t>(item.checksum));
      bits.writeVarint(item.offset);
      bits.writeVarint(item.size);
      bits.writeString(item.name.c_str());
      ++rows;
    }
    bits.flush();
  } catch (const std::bad_alloc&) {
    fail(messages::kOutOfMemory);
    return;
  }
  if (position_ + static_cast<std::int64_t>(table.size()) > format::kMaxArchiveBytes) {
    fail(messages::kSizeLimit);
    return;
  }
  std::vector<std::uint8_t> fields;
  {
    BitWriter bits(fields);
    bits.writeVarint(rows);
    bits.writeVarint(tableOffset_);
    bits.flush();
  }
  // A write that failed inside the stream's buffer shows only in its error flag.
  if (std::fwrite(table.data(), 1, table.size(), archive.get()) != table.size() ||
      !platform::seekFile(archive.get(), format::kHeaderFieldsOffset, SEEK_SET) ||
      std::fwrite(fields.data(), 1, fields.size(), archive.get()) != fields.size() ||
      std::ferror(archive.get()) != 0 || !platform::syncFile(archive.get()) ||
      std::ferror(archive.get()) != 0 || !archive.close()) {
    fail(messages::kWriteFailed);
    return;
  }
  if (!platform::replaceFile(tempPath, archiveName)) {
    platform::removeFile(tempPath);
    console::print(messages::kFileCreateFailed, archiveName);
    return;
  }
  console::print(messages::kPackDone);
}

ArchiveWriter::Stored ArchiveWriter::storeItem(std::size_t index, std::FILE* archive,
                                               const std::string& archiveName) {
  SourceItem& item = items_[index];
  platform::File source(platform::openForReading(item.path));
  if (!source) {
    console::print(messages::kFileOpenFailed, item.path);
    return Stored::kLeftOut;
  }
  // The file is stored with exactly the bytes it yields now, even if it changed since it was
  // measured; its row then carries that size.
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
  const std::int64_t offset = position_;
  for (;;) {
    // fread goes on until the piece is full, so a short piece means the end (or an error).
    const std::size_t got = std::fread(input_.data(), 1, input_.size(), source.get());
    if (got == 0) break;
    const auto codedBytes =
        static_cast<std::size_t>(literalCodedBytes(static_cast<std::int64_t>(got)));
    checksum += encodeLiterals(input_.data(), got, coded_.data());
    if (append(coded_.data(), codedBytes, archive, archiveName) == Stored::kArchiveFailed) {
      return Stored::kArchiveFailed;
    }
    size += static_cast<std::int64_t>(got);
    if (got < input_.size()) break;
  }
  if (std::ferror(source.get())) {
    // The bytes already written stay as an unused gap; the reader goes by the rows alone.
    console::print(messages::kFileOpenFailed, item.path);
    return Stored::kLeftOut;
  }
  item.offset = static_cast<std::int32_t>(offset);
  item.size = static_cast<std::int32_t>(size);
  item.checksum = checksum;
  item.stored = true;
  return Stored::kDone;
}

ArchiveWriter::Stored ArchiveWriter::append(const std::uint8_t* coded, std::size_t bytes,
                                            std::FILE* archive, const std::string& archiveName) {
  if (position_ + static_cast<std::int64_t>(bytes) > format::kMaxArchiveBytes) {
    console::print(messages::kSizeLimit, archiveName);
    return Stored::kArchiveFailed;
  }
  position_ += static_cast<std::int64_t>(bytes);
  if (bytes < kDirectBytes) {
    if (staged_.size() + bytes > kStagedBytes &&
        writeStaged(archive, archiveName) == Stored::kArchiveFailed) {
      return Stored::kArchiveFailed;
    }
    staged_.insert(staged_.end(), coded, coded + bytes);
    return Stored::kDone;
  }
  if (writeStaged(archive, archiveName) == Stored::kArchiveFailed) return Stored::kArchiveFailed;
  if (std::fwrite(coded, 1, bytes, archive) != bytes) {
    console::print(messages::kWriteFailed, archiveName);
    return Stored::kArchiveFailed;
  }
  return Stored::kDone;
}

ArchiveWriter::Stored ArchiveWriter::writeStaged(std::FILE* archive,
                                                 const std::string& archiveName) {
  if (staged_.empty()) return Stored::kDone;
  const bool written = std::fwrite(staged_.data(), 1, staged_.size(), archive) == staged_.size();
  staged_.clear();
  if (!written) {
    console::print(messages::kWriteFailed, archiveName);
    return Stored::kArchiveFailed;
  }
  return Stored::kDone;
}

ArchiveWriter::Encoded ArchiveWriter::encodeItem(std::size_t index,
                                                 std::vector<std::uint8_t>& input) const {
  const SourceItem& item = items_[index];
  Encoded encoded;
  if (item.size > kAheadFileBytes) return encoded;  // kLarge
  platform::File source(platform::openForReading(item.path));
  if (!source) {
    encoded.kind = Encoded::kOpenFailed;
    return encoded;
  }
  if (input.size() < kPieceBytes) input.resize(kPieceBytes);
  encoded.coded.reserve(static_cast<std::size_t>(literalCodedBytes(item.size)));
  for (;;) {
    const std::size_t got = std::fread(input.data(), 1, input.size(), source.get());
    if (got == 0) break;
    const std::size_t at = encoded.coded.size();
    encoded.coded.resize(
        at + static_cast<std::size_t>(literalCodedBytes(static_cast<std::int64_t>(got))));
    encoded.checksum += encodeLiterals(input.data(), got, encoded.coded.data() + at);
    encoded.size += static_cast<std::int64_t>(got);
    // A file that grew far beyond its measured size is left to the streaming path.
    if (encoded.size > 2 * kAheadFileBytes) return Encoded{};
    if (got < input.size()) break;
  }
  encoded.kind = std::ferror(source.get()) ? Encoded::kReadFailed : Encoded::kReady;
  return encoded;
}

ArchiveWriter::Stored ArchiveWriter::storeEncoded(std::size_t index, Encoded& encoded,
                                                  std::FILE* archive,
                                                  const std::string& archiveName) {
  SourceItem& item = items_[index];
  if (encoded.kind == Encoded::kOpenFailed) {
    console::print(messages::kFileOpenFailed, item.path);
    return Stored::kLeftOut;
  }
  const std::int64_t offset = position_;
  if (append(encoded.coded.data(), encoded.coded.size(), archive, archiveName) ==
      Stored::kArchiveFailed) {
    return Stored::kArchiveFailed;
  }
  if (encoded.kind == Encoded::kReadFailed) {
    console::print(messages::kFileOpenFailed, item.path);
    return Stored::kLeftOut;
  }
  item.offset = static_cast<std::int32_t>(offset);
  item.size = static_cast<std::int32_t>(encoded.size);
  item.checksum = encoded.checksum;
  item.stored = true;
  return Stored::kDone;
}

}  // namespace datrepack
