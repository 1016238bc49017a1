#include "pack/archive_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "archive/archive_format.h"
#include "bitstream/bit_writer.h"
#include "common/ordered_work.h"
#include "naming/name_policy.h"
#include "pack/folder_walk.h"
#include "text/components.h"

namespace datrepack {
namespace {

using Kind = Outcome::Kind;

// Files are read and coded in pieces of this many bytes, a multiple of 8 so that every piece
// but an entry's last ends on a byte boundary; a piece and its codes stay in the processor's
// second-level cache.
constexpr std::size_t kPieceBytes = 256 * 1024;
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
// Coded buffers kept for the next files, per thread, and the most room one may keep: enough
// that small files find one, few enough that the buffers kept hold little memory.
constexpr std::size_t kPooledPerThread = 4;
constexpr std::size_t kPooledBytes = 512 << 10;
// What a file coded ahead counts against the budget at least.
constexpr std::uint64_t kMinimumCost = 4096;

// The walk of a folder holds at most this share of the descriptors the process may hold, for
// the folders of the paths it finds (see WalkFolders).
constexpr std::int64_t kFolderShare = 8;
// Paths examined by one task of the collection: enough that handing the results over costs
// little beside the opens.
constexpr std::size_t kExaminedTogether = 64;
// A thread costs about as much to start and to keep fed (its first touches of memory, which
// every thread's page faults wait for, and the hand-overs) as a few hundred small files take,
// so a small run starts only as many workers as its work is worth, and the number of
// processors bounds only large runs. The collection starts one for every kPathsPerWorker
// paths; write() one for every kEffortPerWorker of effort, a file counting as kFileEffort
// bytes besides its own (1,000 files of 4 KiB: stored in 9 ms on one worker, 7 ms on two or
// three, 10 ms on fourteen; examined in 5.0 ms on the calling thread, 2.9 ms on one worker,
// 1.9 ms on three to seven).
constexpr std::size_t kPathsPerWorker = 256;
constexpr std::uint64_t kFileEffort = 8 << 10;
constexpr std::uint64_t kEffortPerWorker = 4 << 20;
// Descriptors the collection leaves free for everything else the process opens.
constexpr std::int64_t kFreeDescriptors = 256;

// Storing into windows: from this many threads, and for archives of this size or more (below,
// writing in order is as fast); the windows mapped at once take at most kWindowsBudget between
// them, each from kLeastWindow to kLargestWindow bytes, and hold at most kWindowItems items.
constexpr int kWindowThreads = 4;
// At most this many threads store into windows: every fresh page of the archive enters the one
// file's page cache under one lock, and beyond about eight threads they only wait for it
// (a 1 GiB tree on tmpfs packed in 0.36-0.42 s with eight, 0.57-0.84 s with fifteen).
constexpr int kMostWindowThreads = 8;
constexpr std::int64_t kWindowArchiveBytes = 16 << 20;
constexpr std::int64_t kWindowsBudget = 40 << 20;
constexpr std::int64_t kLeastWindow = 1 << 20;
constexpr std::int64_t kLargestWindow = 4 << 20;
constexpr std::size_t kWindowItems = 512;

// What coding one file gave.
struct CodedFile {
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
  bool readFailed = false;  // reading broke off; what came before it is coded
  bool stopped = false;     // the sink refused
};

// The one routine that codes a file: reads `source` in pieces of kPieceBytes through `input`
// and codes each into `sink`, up to `size` bytes, the length it has now (whatever it had at
// collection), or fewer when it ends sooner; a negative `size` reads it to its end.
CodedFile codeFile(const platform::Source& source, std::int64_t size, EntryCoder& coder,
                   std::uint8_t* input, CodedSink& sink) {
  CodedFile coded;
  constexpr auto kPiece = static_cast<std::int64_t>(kPieceBytes);
  while (size < 0 || coded.size < size) {
    const std::size_t want =
        size < 0 ? kPieceBytes
                 : static_cast<std::size_t>(std::min<std::int64_t>(kPiece, size - coded.size));
    // A short piece means the end of the file, or a failed read.
    const std::size_t got = source.readAt(coded.size, input, want, &coded.readFailed);
    if (got > 0 && !coder.code(input, got, sink, coded.checksum)) {
      coded.stopped = true;
      return coded;
    }
    coded.size += static_cast<std::int64_t>(got);
    if (got < want) break;
  }
  coded.stopped = !coder.finish(sink, coded.checksum);
  return coded;
}

// A worker's piece buffer, made on its first file. Not filled with zeros: a small file's
// reads touch only its first pages, and zeroing all of them cost every worker 64 page faults.
std::uint8_t* pieceBuffer(std::unique_ptr<std::uint8_t[]>& input) {
  if (input == nullptr) input = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceBytes);
  return input.get();
}

// The name of a walk's path in its folder: its last component.
std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file of `item` as it is to be read now: the one the collection opened, unless it has
// been removed since; then whatever plain file stands at its path, opened into `reopened`.
// Returns null, with the reason in `info.error`, when there is none. `info` tells its size.
const platform::Source* fileToStore(const SourceItem& item, platform::Source& reopened,
                                    platform::FileInfo& info) {
  if (item.file != nullptr) {
    info = item.file->examine();
    if (info.opened && !info.removed) return item.file.get();
  }
  info = item.holder != nullptr ? item.holder->examine(leafOf(item.path), &reopened)
                                : item.folder->examine(item.path, &reopened);
  return reopened.isOpen() ? &reopened : nullptr;
}

// Coded bytes in memory that keep their room from one file to the next: growing never fills
// it with zeros, and a buffer given back to its pool is used again, so that coding a file
// ahead touches no fresh page once the pool is warm.
class CodedBuffer {
 public:
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  void clear() { size_ = 0; }
  // Room for `more` bytes after size(), valid until the next call. May throw std::bad_alloc.
  std::uint8_t* extend(std::size_t more) {
    if (size_ + more > capacity_) {
      const std::size_t capacity = std::max(size_ + more, capacity_ + capacity_ / 2);
      auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
      if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
      bytes_ = std::move(bytes);
      capacity_ = capacity;
    }
    return bytes_.get() + size_;
  }
  void grow(std::size_t bytes) { size_ += bytes; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

// The coded buffers of one write(), handed from the workers to the calling thread and back.
class ArchiveWriter::BufferPool {
 public:
  std::unique_ptr<CodedBuffer> take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<CodedBuffer> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    return std::make_unique<CodedBuffer>();
  }
  // Keeps `buffer` for another file when it is small and the pool has room; otherwise it goes.
  void give(std::unique_ptr<CodedBuffer> buffer) {
    if (buffer == nullptr || buffer->capacity() > kPooledBytes) return;
    buffer->clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < free_.capacity()) free_.push_back(std::move(buffer));  // never allocates
  }
  // Room for `buffers` kept at once. May throw std::bad_alloc.
  void reserve(std::size_t buffers) { free_.reserve(buffers); }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<CodedBuffer>> free_;
};

namespace {

// Coded bytes gathered in a CodedBuffer, up to a limit.
class BufferSink final : public CodedSink {
 public:
  BufferSink(CodedBuffer& bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}
  std::uint8_t* room(std::size_t size) override { return bytes_.extend(size); }
  bool commit(std::size_t size) override {
    bytes_.grow(size);
    return bytes_.size() <= limit_;
  }

 private:
  CodedBuffer& bytes_;
  std::size_t limit_;
};

}  // namespace

// One file read and coded ahead by a worker.
struct ArchiveWriter::Encoded {
  enum Kind { kReady, kOpenFailed, kReadFailed, kLarge };
  Kind kind = kLarge;                  // kLarge: left to the main thread
  std::unique_ptr<CodedBuffer> coded;  // for kReadFailed: what was coded before the error
  std::uint32_t checksum = 0;
  std::int64_t size = 0;
  int error = 0;
};

// A file too large to be coded ahead in memory, coded by a worker of its own from the start
// into a temporary file beside the archive: with copy codes its coding is long, and it runs
// while other workers code the files around it; its turn only copies it into the archive.
struct ArchiveWriter::Spilled {
  Encoded::Kind kind = Encoded::kLarge;  // kLarge: left to the main thread after all
  platform::TempFile coded;              // for kReadFailed: what was coded before the error
  std::int64_t codedBytes = 0;
  std::uint32_t checksum = 0;
  std::int64_t size = 0;
  int error = 0;
};

namespace {

// Coded bytes appended to a temporary file, through a buffer of their own.
class SpillSink final : public CodedSink {
 public:
  explicit SpillSink(platform::TempFile& file) : file_(file) {}
  std::uint8_t* room(std::size_t size) override {
    if (buffer_.size() < size) buffer_.resize(size);
    return buffer_.data();
  }
  bool commit(std::size_t size) override {
    written_ += static_cast<std::int64_t>(size);
    return file_.write(buffer_.data(), size);
  }
  std::int64_t written() const { return written_; }

 private:
  platform::TempFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t written_ = 0;
};

// The temporary files of large files coded at once may take this much room between them; one
// alone may take more.
constexpr std::uint64_t kSpilledBudget = 512ull << 20;

}  // namespace

// A part of the archive that one worker stores: whole items, or a piece of one large item.
struct ArchiveWriter::Window {
  std::size_t first = 0;  // the items first to end - 1
  std::size_t end = 0;
  // For a piece (piece set): its part of the one item, from `from` to `to`, in bytes of the
  // file (coded bytes for an item copied from another archive); `last` when it ends the item.
  bool piece = false;
  bool last = false;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t start = 0;  // the archive's bytes start to stop - 1
  std::int64_t stop = 0;
};

// What storing one item, or one piece, into its window gave.
struct ArchiveWriter::Placed {
  enum Kind : std::uint8_t {
    kStored,       // `size` bytes of the file are coded in place
    kOpenFailed,   // no file could be opened: `error`
    kReadFailed,   // reading broke off
    kChanged,      // the file is longer now than its planned place
    kNoWindow,     // the window could be neither mapped nor held in memory
    kWriteFailed,  // the window held in memory could not be written: `error`
  };
  Kind kind = kStored;
  int error = 0;
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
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

void ArchiveWriter::setLevel(CompressionLevel level) {
  if (level == CompressionLevel::kStore) {
    makeCoder_ = [] { return std::make_unique<LiteralCoder>(); };
  } else {
    makeCoder_ = [level] { return std::make_unique<EntryEncoder>(level); };
  }
  coder_ = makeCoder_();
  literalCoder_ = level == CompressionLevel::kStore;
}

void ArchiveWriter::setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder) {
  makeCoder_ = std::move(makeCoder);
  coder_ = makeCoder_();
  literalCoder_ = false;
}

Outcome ArchiveWriter::collect(const platform::Folder& base, const std::string& folder,
                               const Reporter& report, const platform::FileIdentity& skip) {
  try {
    std::vector<std::string> paths;
    WalkFolders folders;
    // The items keep the folders they are in until they are stored.
    folders.limit = static_cast<std::size_t>(std::max<std::int64_t>(
        0, (platform::openFileLimit() - kFreeDescriptors) / kFolderShare - heldFolders_));
    int found = 0;
    if (!walkFolder(base, folder, paths, found, &folders)) {
      return Outcome::ofPath(Kind::kListFailed, folder);
    }
    heldFolders_ += static_cast<std::int64_t>(folders.held);
    rootLength_ = folder.size() + 1;  // the walk's paths are "folder/..."
    report(Outcome::ofStep(Kind::kListed, found));
    const auto shared = std::make_shared<const platform::Folder>(base.duplicate());
    const std::size_t before = items_.size();
    items_.reserve(items_.size() + paths.size());
    examineAll(shared, paths, folders, skip, report);
    reportDuplicateNames(before, report);
    Outcome done = Outcome::ofPath(Kind::kDone, folder);
    done.count = found;
    return done;
  } catch (const std::bad_alloc&) {
    return Outcome::ofPath(Kind::kOutOfMemory, folder);
  }
}

namespace {

// One path as the collection's examination found it, with its file when it is a plain one.
struct Examined {
  platform::FileInfo info;
  std::shared_ptr<const platform::Source> file;
};

}  // namespace

void ArchiveWriter::examineAll(const std::shared_ptr<const platform::Folder>& folder,
                               const std::vector<std::string>& paths, const WalkFolders& folders,
                               const platform::FileIdentity& skip, const Reporter& report) {
  // Files beyond what the process may hold open are opened again when they are stored.
  const std::int64_t holdable =
      platform::openFileLimit() - kFreeDescriptors - 4 * threads_ - heldFolders_;
  // A path is opened by its name from the walk's handle of its folder, when it has one: the
  // same file, found without looking up every folder on its way again.
  auto examine = [&](std::size_t i, platform::Source* file) {
    const platform::Folder* in = folders.of[i].get();
    const std::string name = in != nullptr ? leafOf(paths[i]) : paths[i];
    if (in == nullptr) in = folder.get();
    return file != nullptr ? in->examine(name, file) : in->look(name);
  };
  auto examineTogether = [&](std::size_t task) {
    std::vector<Examined> examined;
    const std::size_t first = task * kExaminedTogether;
    const std::size_t end = std::min(paths.size(), first + kExaminedTogether);
    examined.resize(end - first);
    for (std::size_t i = first; i < end; ++i) {
      Examined& one = examined[i - first];
      // Beyond what may be held, a file is looked at without an open, its one open being the
      // storing's.
      if (heldFiles_.fetch_add(1) >= holdable) {
        --heldFiles_;
        one.info = examine(i, nullptr);
        continue;
      }
      platform::Source file;
      one.info = examine(i, &file);
      if (file.isOpen()) {
        one.file = std::make_shared<const platform::Source>(std::move(file));
      } else {
        --heldFiles_;
      }
    }
    return examined;
  };
  const std::size_t tasks = (paths.size() + kExaminedTogether - 1) / kExaminedTogether;
  std::optional<OrderedWork<std::vector<Examined>>> ahead;
  const int workers = workersFor(paths.size(), kPathsPerWorker);
  if (threads_ > 1 && tasks > 1) {
    platform::reserveOpenFiles(std::min<std::int64_t>(
        holdable + kFreeDescriptors,
        heldFiles_ + static_cast<std::int64_t>(paths.size()) + kFreeDescriptors));
    try {
      ahead.emplace(
          workers, tasks, [&](int, std::size_t task) { return examineTogether(task); },
          [](std::size_t) -> std::uint64_t { return 1; }, static_cast<std::uint64_t>(16 * workers));
    } catch (const std::bad_alloc&) {
      ahead.reset();  // examined here, one path after another
    }
  }
  for (std::size_t task = 0; task < tasks; ++task) {
    std::vector<Examined> examined = ahead ? ahead->take(task) : examineTogether(task);
    for (std::size_t k = 0; k < examined.size(); ++k) {
      const std::size_t i = task * kExaminedTogether + k;
      addItem(folder, paths[i], folders.of[i], examined[k].info, std::move(examined[k].file), skip,
              report);
    }
  }
}

void ArchiveWriter::addItem(const std::shared_ptr<const platform::Folder>& folder,
                            const std::string& path, std::shared_ptr<const platform::Folder> holder,
                            platform::FileInfo info, std::shared_ptr<const platform::Source> file,
                            const platform::FileIdentity& skip, const Reporter& report) {
  if (info.exhausted) {  // out of descriptors: looked at instead
    info = holder != nullptr ? holder->look(leafOf(path)) : folder->look(path);
  }
  // A path that gets no item closes its file at once.
  struct Release {
    std::shared_ptr<const platform::Source>& file;
    std::atomic<std::int64_t>& held;
    ~Release() {
      if (file != nullptr) --held;
    }
  } release{file, heldFiles_};
  if (!info.opened || !info.plain) {
    // A file that cannot be read, a folder that cannot be listed, a FIFO or a device.
    report(Outcome::ofPath(Kind::kOpenFailed, path));
    return;
  }
  if (skip.valid && info.identity == skip) {
    // Silent where the path is the archive's one name; a file that the archive is known by
    // under another name too, or that a link leads to, is left out with a word.
    const platform::FileIdentity itself =
        holder != nullptr ? holder->identifyItself(leafOf(path)) : folder->identifyItself(path);
    if (!(itself == skip) || info.identity.names != 1) {
      report(Outcome::ofPath(Kind::kIsTheArchive, path));
    }
    return;
  }
  if (info.size > format::kMaxArchiveBytes) {
    report(Outcome::ofPath(Kind::kSizeLimit, path));
    return;
  }
  SourceItem item;
  const bool named =
      keepFolders_ && path.size() > rootLength_
          ? naming::entryPathFor(std::string_view(path).substr(rootLength_), item.name)
          : naming::entryNameFor(text::lastComponent(path), item.name);
  if (!named || item.name.size() >= static_cast<std::size_t>(format::kNameCapacity)) {
    report(Outcome::ofPath(Kind::kNameRefused, path));
    return;
  }
  item.row.size = static_cast<std::int32_t>(info.size);
  item.path = path;
  item.folder = folder;
  item.holder = std::move(holder);
  item.file = std::move(file);
  items_.push_back(std::move(item));
}

void ArchiveWriter::reportDuplicateNames(std::size_t first, const Reporter& report) const {
  // Extraction would keep only one file of each name; the rows of all are stored as the format
  // allows, but the user hears of each later one. The names are looked up in a table of item
  // numbers with open addressing: a set of names, a node allocated for each, took longer for
  // 100,000 files (27-47 ms) than examining them all on the workers.
  std::size_t capacity = 16;
  while (capacity < 2 * items_.size()) capacity *= 2;
  std::vector<std::uint32_t> slots(capacity, 0);  // an item's number + 1; 0 for none
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string_view name = items_[i].name;
    std::size_t at = hash(name) & (capacity - 1);
    while (slots[at] != 0 && items_[slots[at] - 1].name != name) at = (at + 1) & (capacity - 1);
    if (slots[at] == 0) {
      slots[at] = static_cast<std::uint32_t>(i + 1);
    } else if (i >= first) {
      report(Outcome::ofPath(Kind::kDuplicateName, items_[i].path));
    }
  }
}

int ArchiveWriter::workersFor(std::uint64_t units, std::uint64_t perWorker) const {
  const auto threads = static_cast<std::uint64_t>(std::max(threads_, 1));
  if (everyThread_) return static_cast<int>(threads);
  return static_cast<int>(std::clamp<std::uint64_t>(units / perWorker, 1, threads));
}

std::uint64_t ArchiveWriter::itemBytes() const {
  std::uint64_t bytes = 0;
  for (const SourceItem& item : items_) {
    bytes += static_cast<std::uint64_t>(item.archive != nullptr ? item.codedBytes : item.row.size);
  }
  return bytes;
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
  bool windowed = false;
  bool stored = storeInWindows(archive, report, windowed);
  if (windowed && stored && gaps_) stored = closeGaps(folder, archive);
  if (!(windowed ? stored : storeItems(folder, archive, report))) return failure_;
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
  // A header of no rows, which patchHeader() replaces at the end.
  const auto header = table::encodeHeader({});
  staged_.insert(staged_.end(), header.begin(), header.end());
  position_ = format::kDataStart;
}

bool ArchiveWriter::storeItems(const platform::Folder& folder, platform::TempFile& archive,
                               const Reporter& report) {
  // What the workers use is made before them, so that it outlives them on every path.
  BufferPool pool;
  std::vector<std::unique_ptr<std::uint8_t[]>> inputs;
  std::vector<std::unique_ptr<EntryCoder>> coders;
  // The large files at a level that codes slowly: index in items_, in table order.
  std::vector<std::size_t> large;
  std::vector<std::unique_ptr<std::uint8_t[]>> spillInputs;
  std::vector<std::unique_ptr<EntryCoder>> spillCoders;
  std::optional<OrderedWork<Spilled>> spilling;
  std::optional<OrderedWork<Encoded>> ahead;
  if (threads_ > 1 && items_.size() > 1) {
    try {
      if (!literalCoder_) {
        for (std::size_t i = 0; i < items_.size(); ++i) {
          if (items_[i].row.size > kAheadFileBytes && items_[i].archive == nullptr)
            large.push_back(i);
        }
      }
      if (!large.empty()) {
        const int spillThreads = std::max(1, threads_ / 2);
        spillInputs.resize(static_cast<std::size_t>(spillThreads));
        spillCoders.resize(static_cast<std::size_t>(spillThreads));
        spilling.emplace(
            spillThreads, large.size(),
            [this, &folder, &large, &spillInputs, &spillCoders](int worker, std::size_t k) {
              std::unique_ptr<EntryCoder>& coder = spillCoders[static_cast<std::size_t>(worker)];
              if (coder == nullptr) coder = makeCoder_();
              return spillItem(large[k], folder, spillInputs[static_cast<std::size_t>(worker)],
                               *coder);
            },
            [this, &large](std::size_t k) {
              return static_cast<std::uint64_t>(coder_->codedBound(items_[large[k]].row.size));
            },
            kSpilledBudget);
      }
      const int workers = workersFor(items_.size() * kFileEffort + itemBytes(), kEffortPerWorker);
      inputs.resize(static_cast<std::size_t>(workers));
      coders.resize(static_cast<std::size_t>(workers));
      // Room for every buffer that can be in flight, so that giving one back never allocates.
      pool.reserve(kPooledPerThread * static_cast<std::size_t>(workers));
      ahead.emplace(
          workers, items_.size(),
          [this, &inputs, &coders, &pool](int worker, std::size_t i) {
            std::unique_ptr<EntryCoder>& coder = coders[static_cast<std::size_t>(worker)];
            if (coder == nullptr) coder = makeCoder_();
            return encodeItem(i, inputs[static_cast<std::size_t>(worker)], *coder, pool);
          },
          [this](std::size_t i) {
            // Every file costs something, so that the buffers in flight stay few.
            const std::int64_t size = items_[i].row.size;
            return size > kAheadFileBytes
                       ? kMinimumCost
                       : std::max(kMinimumCost,
                                  static_cast<std::uint64_t>(coder_->codedBound(size)));
          },
          kInFlightBudget);
    } catch (const std::bad_alloc&) {
      ahead.reset();  // the main thread streams every file
      spilling.reset();
    }
  }
  std::size_t nextLarge = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    report(Outcome::begin(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1));
    Stored stored;
    if (spilling && nextLarge < large.size() && large[nextLarge] == i) {
      Spilled spilled;
      try {
        spilled = spilling->take(nextLarge++);
      } catch (const std::bad_alloc&) {
        spilled = Spilled{};  // streamed by the main thread
      }
      stored = spilled.kind == Encoded::kLarge ? storeItem(i, archive, report)
                                               : storeSpilled(i, spilled, archive, report);
    } else if (ahead) {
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
  spilling.reset();
  return writeStaged(archive);
}

ArchiveWriter::Spilled ArchiveWriter::spillItem(std::size_t index, const platform::Folder& folder,
                                                std::unique_ptr<std::uint8_t[]>& input,
                                                EntryCoder& coder) {
  SourceItem& item = items_[index];
  Spilled spilled;
  platform::Source reopened;
  platform::FileInfo info;
  const platform::Source* source = fileToStore(item, reopened, info);
  if (source == nullptr) {
    item.file.reset();
    spilled.kind = Encoded::kOpenFailed;
    spilled.error = info.error;
    return spilled;
  }
  spilled.coded = platform::TempFile(folder);
  if (!spilled.coded.isOpen()) return Spilled{};  // kLarge: coded in its turn instead
  SpillSink sink(spilled.coded);
  const CodedFile coded = codeFile(*source, info.size, coder, pieceBuffer(input), sink);
  if (coded.stopped) return Spilled{};  // no room for it: coded in its turn, which tells
  item.file.reset();
  spilled.kind = coded.readFailed ? Encoded::kReadFailed : Encoded::kReady;
  spilled.codedBytes = sink.written();
  spilled.checksum = coded.checksum;
  spilled.size = coded.size;
  return spilled;
}

ArchiveWriter::Stored ArchiveWriter::storeSpilled(std::size_t index, Spilled& spilled,
                                                  platform::TempFile& archive,
                                                  const Reporter& report) {
  SourceItem& item = items_[index];
  if (spilled.kind == Encoded::kOpenFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), spilled.error));
    return Stored::kLeftOut;
  }
  const std::int64_t offset = position_;
  for (std::int64_t done = 0; done < spilled.codedBytes;) {
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(
        spilled.codedBytes - done, static_cast<std::int64_t>(input_.size())));
    if (!spilled.coded.readAt(done, input_.data(), piece)) {
      failure_ = archiveFailure(Kind::kWriteFailed, spilled.coded.error());
      return Stored::kArchiveFailed;
    }
    if (!append(input_.data(), piece, archive)) return Stored::kArchiveFailed;
    done += static_cast<std::int64_t>(piece);
  }
  if (spilled.kind == Encoded::kReadFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  item.row.offset = static_cast<std::int32_t>(offset);
  item.row.size = static_cast<std::int32_t>(spilled.size);
  item.row.checksum = spilled.checksum;
  item.stored = true;
  return Stored::kDone;
}

namespace {

// The bytes an item takes in the archive, when they are known before it is coded.
std::int64_t plannedBytes(const SourceItem& item) {
  return item.archive != nullptr ? item.codedBytes : literalCodedBytes(item.row.size);
}

}  // namespace

bool ArchiveWriter::storeInWindows(platform::TempFile& archive, const Reporter& report,
                                   bool& used) {
  used = false;
  if (!literalCoder_ || threads_ < kWindowThreads || items_.empty() ||
      !platform::MappedWindow::available()) {
    return false;
  }
  std::vector<Window> windows;
  std::vector<std::unique_ptr<std::uint8_t[]>> inputs;
  const int threads = std::min(
      workersFor(items_.size() * kFileEffort + itemBytes(), kEffortPerWorker), kMostWindowThreads);
  std::int64_t end = format::kDataStart;
  try {
    planned_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      planned_[i] = end;
      end += plannedBytes(items_[i]);
    }
    // An archive that would pass the limit is left to storeItems(), which stores what fits
    // and then tells.
    if (end < kWindowArchiveBytes || end > format::kMaxArchiveBytes) return false;
    // The windows in flight share kWindowsBudget; a piece of a file is a multiple of 8 bytes
    // whose codes fill a window.
    const std::int64_t windowBytes =
        std::clamp(kWindowsBudget / threads, kLeastWindow, kLargestWindow);
    const std::int64_t pieceBytes = windowBytes / 9 * 8;
    for (std::size_t i = 0; i < items_.size();) {
      const SourceItem& item = items_[i];
      if (plannedBytes(item) > windowBytes) {
        const bool copied = item.archive != nullptr;
        const std::int64_t length = copied ? item.codedBytes : item.row.size;
        const std::int64_t step = copied ? windowBytes : pieceBytes;
        for (std::int64_t from = 0; from < length; from += step) {
          Window piece;
          piece.first = i;
          piece.end = i + 1;
          piece.piece = true;
          piece.from = from;
          piece.to = std::min(length, from + step);
          piece.last = piece.to == length;
          piece.start = planned_[i] + (copied ? from : literalCodedBytes(from));
          piece.stop = planned_[i] + (copied ? piece.to : literalCodedBytes(piece.to));
          windows.push_back(piece);
        }
        ++i;
        continue;
      }
      Window whole;
      whole.first = i;
      whole.start = planned_[i];
      while (i < items_.size() && i - whole.first < kWindowItems &&
             plannedBytes(items_[i]) <= windowBytes &&
             planned_[i] + plannedBytes(items_[i]) - whole.start <= windowBytes) {
        ++i;
      }
      whole.end = i;
      whole.stop = planned_[i - 1] + plannedBytes(items_[i - 1]);
      windows.push_back(whole);
    }
    inputs.resize(static_cast<std::size_t>(threads));
    for (auto& input : inputs) input = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!archive.reserve(end)) return false;
  // From here on the archive has its planned length: nothing can go back to writing it in
  // order.
  used = true;
  windowed_ = true;
  positional_ = true;
  int error = 0;
  if (!archive.storeAt(0, staged_.data(), staged_.size(), error)) {
    failure_ = archiveFailure(Kind::kWriteFailed, error);
    return false;
  }
  staged_.clear();
  position_ = end;  // files that changed go after the planned data
  // The whole planned data mapped once, where the address space allows: each worker lets go of
  // its window's pages once it is filled, which keeps as few pages in memory as a mapping per
  // window but spares mapping and unmapping one, and unmapping stalls every other thread's
  // stores. Otherwise each window is mapped on its own.
  const platform::MappedWindow mapping(archive, 0, static_cast<std::size_t>(end));
  try {
    OrderedWork<std::vector<Placed>> work(
        threads, windows.size(),
        [&](int worker, std::size_t t) {
          return fillWindow(windows[t], archive, mapping,
                            inputs[static_cast<std::size_t>(worker)].get());
        },
        [](std::size_t) -> std::uint64_t { return 1; }, UINT64_MAX / 2);
    Placed whole;  // what the pieces of a large item gave so far
    for (std::size_t t = 0; t < windows.size(); ++t) {
      const std::vector<Placed> placed = work.take(t);
      const Window& window = windows[t];
      if (!window.piece) {
        for (std::size_t i = window.first; i < window.end; ++i) {
          report(Outcome::begin(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1));
          if (placeItem(i, placed[i - window.first], archive, report) == Stored::kArchiveFailed) {
            return false;
          }
        }
        continue;
      }
      const std::size_t i = window.first;
      if (window.from == 0) {
        report(Outcome::begin(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1));
        whole = Placed{};
      }
      const Placed& part = placed.front();
      if (whole.kind == Placed::kStored) {
        if (part.kind != Placed::kStored) {
          whole = part;
        } else if (part.size != window.to - window.from) {
          whole.kind = Placed::kChanged;  // shorter than planned: coded again as it is now
        } else {
          whole.size += part.size;
          whole.checksum += part.checksum;
        }
      }
      if (window.last) {
        const Stored stored = placeItem(i, whole, archive, report);
        items_[i].file.reset();
        if (stored == Stored::kArchiveFailed) return false;
      }
    }
  } catch (const std::bad_alloc&) {
    failure_ = archiveFailure(Kind::kOutOfMemory);
    return false;
  }
  return true;
}

std::vector<ArchiveWriter::Placed> ArchiveWriter::fillWindow(const Window& window,
                                                             const platform::TempFile& archive,
                                                             const platform::MappedWindow& mapping,
                                                             std::uint8_t* input) {
  std::vector<Placed> placed(window.piece ? 1 : window.end - window.first);
  // Where the window cannot be mapped (a file system that does not map, or no address space
  // left), it is filled in memory and written in one piece at its place.
  const auto bytes = static_cast<std::size_t>(window.stop - window.start);
  platform::MappedWindow mapped;
  std::unique_ptr<std::uint8_t[]> spare;
  std::uint8_t* base = nullptr;
  if (bytes > 0 && mapping.valid()) {
    base = mapping.data() + window.start;
  } else if (bytes > 0) {
    mapped = platform::MappedWindow(archive, window.start, bytes);
    if (mapped.valid()) {
      base = mapped.data();
    } else {
      spare.reset(new (std::nothrow) std::uint8_t[bytes]());
      base = spare.get();
      if (base == nullptr) {
        for (Placed& one : placed) one.kind = Placed::kNoWindow;
        return placed;
      }
    }
  }
  // Codes the file's bytes from `from` to `to` into `out`: fewer when the file ends sooner.
  auto code = [input](const platform::Source& file, std::int64_t from, std::int64_t to,
                      std::uint8_t* out, Placed& one) {
    for (std::int64_t at = from; at < to;) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kPieceBytes, to - at));
      bool failed = false;
      const std::size_t got = file.readAt(at, input, want, &failed);
      if (failed) {
        one.kind = Placed::kReadFailed;
        return;
      }
      one.checksum += encodeLiterals(input, got, out);
      out += literalCodedBytes(static_cast<std::int64_t>(got));
      at += static_cast<std::int64_t>(got);
      one.size += static_cast<std::int64_t>(got);
      if (got < want) return;
    }
  };
  // Copies coded bytes `from` to `to` of an entry of another archive into `out`.
  auto copy = [](const SourceItem& item, std::int64_t from, std::int64_t to, std::uint8_t* out,
                 Placed& one) {
    const auto want = static_cast<std::size_t>(to - from);
    one.size = static_cast<std::int64_t>(item.archive->readAt(item.codedOffset + from, out, want));
    if (static_cast<std::size_t>(one.size) < want) one.kind = Placed::kReadFailed;
  };
  for (std::size_t i = window.first; i < window.end; ++i) {
    SourceItem& item = items_[i];
    Placed& one = placed[window.piece ? 0 : i - window.first];
    const std::int64_t from = window.piece ? window.from : 0;
    const std::int64_t to =
        window.piece ? window.to : (item.archive != nullptr ? item.codedBytes : item.row.size);
    const std::int64_t at =
        planned_[i] + (item.archive != nullptr ? from : literalCodedBytes(from));
    std::uint8_t* out = base != nullptr ? base + (at - window.start) : nullptr;
    if (item.archive != nullptr) {
      copy(item, from, to, out, one);
      continue;
    }
    platform::Source reopened;
    platform::FileInfo info;
    const platform::Source* file = fileToStore(item, reopened, info);
    if (file == nullptr) {
      one.kind = Placed::kOpenFailed;
      one.error = info.error;
    } else if (window.piece ? info.size != item.row.size : info.size > item.row.size) {
      // Longer than its place (or, for a large one, of another size): coded again in turn.
      one.kind = Placed::kChanged;
      continue;
    } else {
      code(*file, from, to, out, one);
    }
    if (!window.piece) item.file.reset();  // closed on the worker; a piece's by the caller
  }
  if (mapping.valid()) mapping.release(window.start, bytes);
  int error = 0;
  if (spare != nullptr && !archive.storeAt(window.start, base, bytes, error)) {
    for (Placed& one : placed) {
      one.kind = Placed::kWriteFailed;
      one.error = error;
    }
  }
  return placed;
}

ArchiveWriter::Stored ArchiveWriter::placeItem(std::size_t index, const Placed& placed,
                                               platform::TempFile& archive,
                                               const Reporter& report) {
  SourceItem& item = items_[index];
  switch (placed.kind) {
    case Placed::kOpenFailed:
    case Placed::kReadFailed:
      gaps_ = true;
      report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), placed.error));
      return Stored::kLeftOut;
    case Placed::kNoWindow:
      failure_ = archiveFailure(Kind::kOutOfMemory);
      return Stored::kArchiveFailed;
    case Placed::kWriteFailed:
      failure_ = archiveFailure(Kind::kWriteFailed, placed.error);
      return Stored::kArchiveFailed;
    case Placed::kChanged:
      gaps_ = true;
      return storeItem(index, archive, report);  // at position_, after the planned data
    case Placed::kStored:
      break;
  }
  item.row.offset = static_cast<std::int32_t>(planned_[index]);
  if (item.archive == nullptr) {
    gaps_ = gaps_ || placed.size != item.row.size;
    item.row.size = static_cast<std::int32_t>(placed.size);
    item.row.checksum = placed.checksum;
  }
  item.stored = true;
  return Stored::kDone;
}

bool ArchiveWriter::closeGaps(const platform::Folder& folder, platform::TempFile& archive) {
  platform::TempFile closed(folder);
  if (!closed.isOpen()) {
    failure_ = archiveFailure(Kind::kCreateFailed, closed.error());
    return false;
  }
  positional_ = false;
  try {
    writeHeader();
  } catch (const std::bad_alloc&) {
    failure_ = archiveFailure(Kind::kOutOfMemory);
    return false;
  }
  for (SourceItem& item : items_) {
    if (!item.stored) continue;
    const std::int64_t bytes = plannedBytes(item);
    const std::int64_t offset = position_;
    for (std::int64_t done = 0; done < bytes;) {
      const auto piece = static_cast<std::size_t>(
          std::min<std::int64_t>(bytes - done, static_cast<std::int64_t>(input_.size())));
      if (!archive.readAt(item.row.offset + done, input_.data(), piece)) {
        failure_ = archiveFailure(Kind::kWriteFailed, archive.error());
        return false;
      }
      if (!append(input_.data(), piece, closed)) return false;
      done += static_cast<std::int64_t>(piece);
    }
    item.row.offset = static_cast<std::int32_t>(offset);
  }
  if (!writeStaged(closed)) return false;
  archive = std::move(closed);
  return true;
}

bool ArchiveWriter::writeTable(platform::TempFile& archive, std::int32_t& rows) {
  tableOffset_ = static_cast<std::int32_t>(position_);
  std::vector<std::uint8_t> table;
  try {
    BitWriter bits(table);
    for (const SourceItem& item : items_) {
      if (!item.stored) continue;
      table::writeRow(bits, item.row, item.name);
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
  const auto header = table::encodeHeader({rows, tableOffset_});
  return archive.writeAt(0, header.data(), header.size());
}

ArchiveWriter::Stored ArchiveWriter::storeItem(std::size_t index, platform::TempFile& archive,
                                               const Reporter& report) {
  SourceItem& item = items_[index];
  if (item.archive != nullptr) return copyItem(index, archive, report);
  platform::Source reopened;
  platform::FileInfo info;
  const platform::Source* source = fileToStore(item, reopened, info);
  // The file is closed once it is stored, whatever happens.
  const std::shared_ptr<const platform::Source> held = std::move(item.file);
  if (source == nullptr) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), info.error));
    return Stored::kLeftOut;
  }
  const std::int64_t offset = position_;
  ArchiveSink sink(*this, archive);
  const CodedFile coded = codeFile(*source, info.size, *coder_, input_.data(), sink);
  if (coded.stopped) return Stored::kArchiveFailed;
  if (coded.readFailed) {
    // The bytes already written stay as an unused gap; the reader goes by the rows alone.
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  item.row.offset = static_cast<std::int32_t>(offset);
  item.row.size = static_cast<std::int32_t>(coded.size);
  item.row.checksum = coded.checksum;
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
  item.row.offset = static_cast<std::int32_t>(offset);
  item.stored = true;
  return Stored::kDone;
}

ArchiveWriter::Encoded ArchiveWriter::encodeItem(std::size_t index,
                                                 std::unique_ptr<std::uint8_t[]>& input,
                                                 EntryCoder& coder, BufferPool& pool) {
  SourceItem& item = items_[index];
  Encoded encoded;
  if (item.row.size > kAheadFileBytes || item.archive != nullptr) return encoded;  // kLarge
  platform::Source reopened;
  platform::FileInfo info;
  const platform::Source* source = fileToStore(item, reopened, info);
  if (source == nullptr) {
    item.file.reset();
    encoded.kind = Encoded::kOpenFailed;
    encoded.error = info.error;
    return encoded;
  }
  encoded.coded = pool.take();
  encoded.coded->extend(static_cast<std::size_t>(coder.codedBound(info.size)) + kCoderSlack);
  // A file that grew far beyond its measured size is left to the streaming path.
  BufferSink sink(*encoded.coded, static_cast<std::size_t>(2 * kAheadFileBytes));
  const CodedFile coded = codeFile(*source, info.size, coder, pieceBuffer(input), sink);
  if (coded.stopped) {
    pool.give(std::move(encoded.coded));
    return Encoded{};
  }
  item.file.reset();  // the item's file is closed on the worker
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
  if (!append(encoded.coded->data(), encoded.coded->size(), archive)) return Stored::kArchiveFailed;
  if (encoded.kind == Encoded::kReadFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  item.row.offset = static_cast<std::int32_t>(offset);
  item.row.size = static_cast<std::int32_t>(encoded.size);
  item.row.checksum = encoded.checksum;
  item.stored = true;
  return Stored::kDone;
}

bool ArchiveWriter::append(const std::uint8_t* coded, std::size_t bytes,
                           platform::TempFile& archive) {
  if (position_ + static_cast<std::int64_t>(bytes) > format::kMaxArchiveBytes) {
    failure_ = archiveFailure(Kind::kSizeLimit);
    return false;
  }
  if (positional_) {
    // After the windows: in large pieces, straight to their place.
    int error = 0;
    if (!archive.storeAt(position_, coded, bytes, error)) {
      failure_ = archiveFailure(Kind::kWriteFailed, error);
      return false;
    }
    position_ += static_cast<std::int64_t>(bytes);
    return true;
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
