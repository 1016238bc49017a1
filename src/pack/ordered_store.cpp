#include "pack/ordered_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "common/ordered_work.h"
#include "pack/pack_tuning.h"

namespace datrepack::pack {
namespace {

using Kind = Outcome::Kind;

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

// The coded buffers of one store, handed from the workers to the calling thread and back.
class BufferPool {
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

// One file read and coded ahead by a worker.
struct Encoded {
  enum Kind { kReady, kOpenFailed, kReadFailed, kLarge };
  Kind kind = kLarge;                  // kLarge: left to the main thread
  std::unique_ptr<CodedBuffer> coded;  // for kReadFailed: what was coded before the error
  std::uint32_t checksum = 0;
  std::int64_t size = 0;
  int error = 0;
  bool changed = false;  // see CodedFile
};

// A file too large to be coded ahead in memory, coded by a worker of its own from the start
// into a temporary file beside the archive: with copy codes its coding is long, and it runs
// while other workers code the files around it; its turn only copies it into the archive.
struct Spilled {
  Encoded::Kind kind = Encoded::kLarge;  // kLarge: left to the main thread after all
  platform::TempFile coded;              // for kReadFailed: what was coded before the error
  std::int64_t codedBytes = 0;
  std::uint32_t checksum = 0;
  std::int64_t size = 0;
  int error = 0;
  bool changed = false;  // see CodedFile
};

class OrderedStore final : public ItemStore {
 public:
  OrderedStore(StoreSetup& setup, Streamer& streamer)
      : setup_(setup), items_(setup.items), streamer_(streamer) {}
  bool store(const Reporter& report) override;

 private:
  // Starts the workers that code the large files apart, when there are any.
  void startSpilling();
  // Starts the workers that code every other file ahead.
  void startAhead();
  // Stores item `index` in its turn, from what the workers made of it or streamed.
  Stored storeInTurn(std::size_t index, const Reporter& report);
  // Reads and codes the file of item `index` into memory (a worker's part).
  Encoded encodeItem(std::size_t index, std::unique_ptr<std::uint8_t[]>& input, EntryCoder& coder);
  // Appends what encodeItem() made to the archive, as Streamer::store() would have written it.
  Stored storeEncoded(std::size_t index, Encoded& encoded, const Reporter& report);
  // Codes the file of large item `index` into a temporary file (a worker's part).
  Spilled spillItem(std::size_t index, std::unique_ptr<std::uint8_t[]>& input, EntryCoder& coder);
  // Copies what spillItem() made into the archive, as Streamer::store() would have written it.
  Stored storeSpilled(std::size_t index, Spilled& spilled, const Reporter& report);
  // Sets the row of item `index`, stored from `offset` on.
  void setRow(std::size_t index, std::int64_t offset, std::int64_t size, std::uint32_t checksum);

  StoreSetup& setup_;
  std::vector<SourceItem>& items_;
  Streamer& streamer_;
  // What the workers use is made before them, so that it outlives them on every path.
  BufferPool pool_;
  std::vector<std::unique_ptr<std::uint8_t[]>> inputs_;
  std::vector<std::unique_ptr<EntryCoder>> coders_;
  // The large files at a level that codes slowly: index in items_, in table order.
  std::vector<std::size_t> large_;
  std::size_t nextLarge_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> spillInputs_;
  std::vector<std::unique_ptr<EntryCoder>> spillCoders_;
  std::optional<OrderedWork<Spilled>> spilling_;
  std::optional<OrderedWork<Encoded>> ahead_;
};

bool OrderedStore::store(const Reporter& report) {
  if (setup_.threads > 1 && items_.size() > 1) {
    try {
      startSpilling();
      startAhead();
    } catch (const std::bad_alloc&) {
      ahead_.reset();  // the main thread streams every file
      spilling_.reset();
    }
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    report(Outcome::begin(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1));
    if (storeInTurn(i, report) == Stored::kArchiveFailed) return false;
  }
  ahead_.reset();
  spilling_.reset();
  return setup_.output.flush();
}

void OrderedStore::startSpilling() {
  if (setup_.literalCoder) return;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].row.size > kAheadFileBytes && items_[i].archive == nullptr) large_.push_back(i);
  }
  if (large_.empty()) return;
  const int spillThreads = std::max(1, setup_.threads / 2);
  spillInputs_.resize(static_cast<std::size_t>(spillThreads));
  spillCoders_.resize(static_cast<std::size_t>(spillThreads));
  spilling_.emplace(
      spillThreads, large_.size(),
      [this](int worker, std::size_t k) {
        std::unique_ptr<EntryCoder>& coder = spillCoders_[static_cast<std::size_t>(worker)];
        if (coder == nullptr) coder = setup_.makeCoder();
        return spillItem(large_[k], spillInputs_[static_cast<std::size_t>(worker)], *coder);
      },
      [this](std::size_t k) {
        return static_cast<std::uint64_t>(streamer_.coder().codedBound(items_[large_[k]].row.size));
      },
      kSpilledBudget);
}

void OrderedStore::startAhead() {
  const int workers = storeWorkers(setup_);
  inputs_.resize(static_cast<std::size_t>(workers));
  coders_.resize(static_cast<std::size_t>(workers));
  // Room for every buffer that can be in flight, so that giving one back never allocates.
  pool_.reserve(kPooledPerThread * static_cast<std::size_t>(workers));
  ahead_.emplace(
      workers, items_.size(),
      [this](int worker, std::size_t i) {
        std::unique_ptr<EntryCoder>& coder = coders_[static_cast<std::size_t>(worker)];
        if (coder == nullptr) coder = setup_.makeCoder();
        return encodeItem(i, inputs_[static_cast<std::size_t>(worker)], *coder);
      },
      [this](std::size_t i) {
        // Every file costs something, so that the buffers in flight stay few.
        const std::int64_t size = items_[i].row.size;
        return size > kAheadFileBytes
                   ? kMinimumCost
                   : std::max(kMinimumCost,
                              static_cast<std::uint64_t>(streamer_.coder().codedBound(size)));
      },
      kInFlightBudget);
}

Stored OrderedStore::storeInTurn(std::size_t index, const Reporter& report) {
  if (spilling_ && nextLarge_ < large_.size() && large_[nextLarge_] == index) {
    Spilled spilled;
    try {
      spilled = spilling_->take(nextLarge_++);
    } catch (const std::bad_alloc&) {
      spilled = Spilled{};  // streamed by the main thread
    }
    return spilled.kind == Encoded::kLarge ? streamer_.store(index, report)
                                           : storeSpilled(index, spilled, report);
  }
  if (!ahead_) return streamer_.store(index, report);
  Encoded encoded;
  try {
    encoded = ahead_->take(index);
  } catch (const std::bad_alloc&) {
    encoded = Encoded{};  // streamed by the main thread, which needs no more memory
  }
  const Stored stored = encoded.kind == Encoded::kLarge ? streamer_.store(index, report)
                                                        : storeEncoded(index, encoded, report);
  pool_.give(std::move(encoded.coded));
  return stored;
}

Encoded OrderedStore::encodeItem(std::size_t index, std::unique_ptr<std::uint8_t[]>& input,
                                 EntryCoder& coder) {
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
  encoded.coded = pool_.take();
  encoded.coded->extend(static_cast<std::size_t>(coder.codedBound(info.size)) + kCoderSlack);
  // A file that grew far beyond its measured size is left to the streaming path.
  BufferSink sink(*encoded.coded, static_cast<std::size_t>(2 * kAheadFileBytes));
  const CodedFile coded = codeFile(*source, info.size, coder, pieceBuffer(input), sink);
  if (coded.stopped) {
    pool_.give(std::move(encoded.coded));
    return Encoded{};
  }
  item.file.reset();  // the item's file is closed on the worker
  encoded.kind = coded.readFailed ? Encoded::kReadFailed : Encoded::kReady;
  encoded.checksum = coded.checksum;
  encoded.size = coded.size;
  encoded.changed = coded.changed;
  return encoded;
}

Stored OrderedStore::storeEncoded(std::size_t index, Encoded& encoded, const Reporter& report) {
  if (encoded.kind == Encoded::kOpenFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), encoded.error));
    return Stored::kLeftOut;
  }
  const std::int64_t offset = setup_.output.position();
  if (!setup_.output.append(encoded.coded->data(), encoded.coded->size())) {
    return Stored::kArchiveFailed;
  }
  if (encoded.kind == Encoded::kReadFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  setRow(index, offset, encoded.size, encoded.checksum);
  if (encoded.changed) reportChanged(index, report);
  return Stored::kDone;
}

Spilled OrderedStore::spillItem(std::size_t index, std::unique_ptr<std::uint8_t[]>& input,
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
  spilled.coded = platform::TempFile(setup_.folder);
  if (!spilled.coded.isOpen()) return Spilled{};  // kLarge: coded in its turn instead
  SpillSink sink(spilled.coded);
  const CodedFile coded = codeFile(*source, info.size, coder, pieceBuffer(input), sink);
  if (coded.stopped) return Spilled{};  // no room for it: coded in its turn, which tells
  item.file.reset();
  spilled.kind = coded.readFailed ? Encoded::kReadFailed : Encoded::kReady;
  spilled.codedBytes = sink.written();
  spilled.checksum = coded.checksum;
  spilled.size = coded.size;
  spilled.changed = coded.changed;
  return spilled;
}

Stored OrderedStore::storeSpilled(std::size_t index, Spilled& spilled, const Reporter& report) {
  if (spilled.kind == Encoded::kOpenFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), spilled.error));
    return Stored::kLeftOut;
  }
  ArchiveOutput& output = setup_.output;
  std::vector<std::uint8_t>& buffer = streamer_.buffer();
  const std::int64_t offset = output.position();
  for (std::int64_t done = 0; done < spilled.codedBytes;) {
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(
        spilled.codedBytes - done, static_cast<std::int64_t>(buffer.size())));
    if (!spilled.coded.readAt(done, buffer.data(), piece)) {
      output.fail(Kind::kWriteFailed, spilled.coded.error());
      return Stored::kArchiveFailed;
    }
    if (!output.append(buffer.data(), piece)) return Stored::kArchiveFailed;
    done += static_cast<std::int64_t>(piece);
  }
  if (spilled.kind == Encoded::kReadFailed) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  setRow(index, offset, spilled.size, spilled.checksum);
  if (spilled.changed) reportChanged(index, report);
  return Stored::kDone;
}

void OrderedStore::setRow(std::size_t index, std::int64_t offset, std::int64_t size,
                          std::uint32_t checksum) {
  SourceItem& item = items_[index];
  item.row.offset = static_cast<std::int32_t>(offset);
  item.row.size = static_cast<std::int32_t>(size);
  item.row.checksum = checksum;
  item.stored = true;
}

}  // namespace

std::unique_ptr<ItemStore> makeOrderedStore(StoreSetup& setup, Streamer& streamer) {
  return std::make_unique<OrderedStore>(setup, streamer);
}

}  // namespace datrepack::pack
