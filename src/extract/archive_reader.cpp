#include "extract/archive_reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_format.h"
#include "archive/entry_coding.h"
#include "common/console.h"
#include "common/messages.h"
#include "common/ordered_work.h"
#include "common/path_text.h"

namespace datrepack {

namespace {

// Reads the archive through its stream, a block at a time.
BlockSource blocksOf(std::FILE* stream) {
  return [stream](std::int64_t offset, std::uint8_t* into, std::size_t size) -> std::size_t {
    if (!platform::seekFile(stream, offset, SEEK_SET)) return 0;
    return std::fread(into, 1, size, stream);
  };
}

// Decoded data in flight, when entries are extracted on several threads: entries being
// decoded and complete files not yet in place. A larger entry runs alone.
constexpr std::uint64_t kInFlightBudget = 64ull << 20;

}  // namespace

ArchiveReader::ArchiveReader() : threads_(platform::usableProcessors()) {}

void ArchiveReader::open(const char* path) {
  if (path == nullptr || *path == '\0') {
    console::print(messages::kFileNameMissing);
    return;
  }
  path_ = path;
  platform::FileInfo info;
  file_ = platform::File(platform::openFile(path_, "rb", &info));
  if (!file_) {
    console::print(messages::kFileOpenFailed, path_);
    return;
  }
  unsigned char identifier[4];
  if (std::fread(identifier, 1, 4, file_.get()) != 4 ||
      std::memcmp(identifier, format::kIdentifier, 4) != 0) {
    console::print(messages::kIdentifierBad);
    return;
  }
  fileSize_ = info.size;  // -1 for anything but a plain file: no table can be read from it
  absolutePath_ = platform::absolutePath(path_);
  bits_ = std::make_unique<BitReader>(blocksOf(file_.get()), 4);
  if (!loadTable()) {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
  }
}

bool ArchiveReader::loadTable() {
  const std::int32_t count = bits_->readVarint();
  tableOffset_ = bits_->readVarint();
  // Every row takes at least 58 bits, so the bytes from tableOffset to the end bound the number
  // of rows before anything is allocated.
  if (bits_->overrun() || count < 0 || tableOffset_ < 0 || tableOffset_ > fileSize_ ||
      count > (fileSize_ - tableOffset_) * 8 / format::kMinRowBits) {
    console::print(messages::kTableBad);
    return false;
  }
  try {
    entries_.reserve(static_cast<std::size_t>(count));
    bits_->seekForRead(tableOffset_);
    char name[format::kNameCapacity];
    for (std::int32_t row = 0; row < count; ++row) {
      EntryRecord record;
      record.reserved1 = bits_->readVarint();
      record.reserved2 = bits_->readVarint();
      record.checksum = static_cast<std::uint32_t>(bits_->readVarint());
      record.offset = bits_->readVarint();
      record.size = bits_->readVarint();
      const int length = bits_->readString(name, format::kNameCapacity);
      if (length == format::kNameCapacity || bits_->overrun()) {
        console::print(messages::kTableBad);
        return false;
      }
      record.name.assign(name, static_cast<std::size_t>(length));
      entries_.push_back(std::move(record));
    }
  } catch (const std::bad_alloc&) {
    console::print(messages::kOutOfMemory, path_);
    return false;
  }
  count_ = count;
  return true;
}

void ArchiveReader::extractAll() {
  console::print(messages::kExtractStart);
  if (threads_ > 1 && count_ > 1 && !absolutePath_.empty()) {
    extractInParallel(threads_);
  } else {
    for (std::int32_t i = 0; i < count_; ++i) {
      console::progress(i + 1, count_, entries_[static_cast<std::size_t>(i)].name);
      extractEntry(i);
    }
  }
  console::print(messages::kExtractDone);
}

void ArchiveReader::extractEntry(int index) { finish(index, produce(*bits_, index)); }

void ArchiveReader::extractInParallel(int threads) {
  // Each worker reads the archive through a stream of its own, opened again by its absolute
  // path and checked to be the same file.
  struct Worker {
    platform::File file;
    std::unique_ptr<BitReader> bits;
    bool tried = false;
  };
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  const platform::FileIdentity archive = platform::identify(file_.get());
  OrderedWork<Outcome> work(
      threads, static_cast<std::size_t>(count_),
      [&](int w, std::size_t i) {
        Worker& worker = workers[static_cast<std::size_t>(w)];
        if (!worker.tried) {
          worker.tried = true;
          platform::File file(platform::openFile(absolutePath_, "rb"));
          if (file && platform::identify(file.get()) == archive) {
            worker.bits = std::make_unique<BitReader>(blocksOf(file.get()));
            worker.file = std::move(file);
          }
        }
        if (worker.bits == nullptr) return Outcome{};  // kRetry: the main thread does it
        worker.bits->clearOverrun();
        return produce(*worker.bits, static_cast<int>(i));
      },
      [&](std::size_t i) {
        const std::int32_t size = entries_[i].size;
        return size > 0 ? static_cast<std::uint64_t>(size) : 0;
      },
      kInFlightBudget);
  for (std::int32_t i = 0; i < count_; ++i) {
    console::progress(i + 1, count_, entries_[static_cast<std::size_t>(i)].name);
    Outcome outcome;
    try {
      outcome = work.take(static_cast<std::size_t>(i));
    } catch (const std::bad_alloc&) {
      outcome = {Outcome::kOutOfMemory, {}};
    }
    if (outcome.kind == Outcome::kRetry) {
      bits_->clearOverrun();
      outcome = produce(*bits_, i);
    }
    finish(i, outcome);
  }
}

ArchiveReader::Outcome ArchiveReader::produce(BitReader& bits, int index) const {
  const EntryRecord& entry = entries_[static_cast<std::size_t>(index)];
  if (!isSafeEntryName(entry.name)) return {Outcome::kNameRefused, {}};
  // No code yields more than one byte per bit (a copy code gives at most 18 bytes for 18
  // bits), so a size beyond eight times the bytes left cannot be genuine; checking it before
  // allocating keeps a tiny hostile archive from claiming gigabytes.
  if (entry.size < 0 || entry.offset < 0 || entry.offset > fileSize_ ||
      entry.size > (fileSize_ - entry.offset) * 8) {
    return {Outcome::kDamaged, {}};
  }
  // The bytes go to a temporary file as they are decoded; it takes the entry's name only once
  // it is complete, so a failure leaves an earlier file of that name intact. When no file can
  // be made, decoding still runs to tell a damaged entry from an uncreatable one.
  Outcome outcome{Outcome::kWritten, {}};
  platform::File out(platform::createTempFile("", outcome.tempPath));
  const bool created = static_cast<bool>(out);
  // The decoder hands over large pieces; a stream buffer would only add a copy.
  if (created) std::setvbuf(out.get(), nullptr, _IONBF, 0);
  bool written = true;
  bits.clearOverrun();
  try {
    decodeEntryTo(bits, entry.offset, entry.size, [&](const std::uint8_t* data, std::size_t n) {
      if (created && written && std::fwrite(data, 1, n, out.get()) != n) written = false;
    });
  } catch (const std::bad_alloc&) {
    out.close();
    if (created) platform::removeFile(outcome.tempPath);
    return {Outcome::kOutOfMemory, {}};
  }
  // A write that failed inside the stream's buffer shows only in its error flag.
  bool closed = !created || (std::fflush(out.get()) == 0 && std::ferror(out.get()) == 0);
  closed = out.close() && closed;
  if (bits.overrun() || !created || !written || !closed) {
    if (created) platform::removeFile(outcome.tempPath);
    if (bits.overrun()) return {Outcome::kDamaged, {}};
    return {created ? Outcome::kWriteFailed : Outcome::kCreateFailed, {}};
  }
  return outcome;
}

void ArchiveReader::finish(int index, const Outcome& outcome) {
  const std::string& name = entries_[static_cast<std::size_t>(index)].name;
  const char* message = nullptr;
  switch (outcome.kind) {
    case Outcome::kWritten:
      if (platform::replaceFile(outcome.tempPath, name)) return;
      platform::removeFile(outcome.tempPath);
      message = messages::kFileCreateFailed;
      break;
    case Outcome::kNameRefused:
      message = messages::kFileNameBad;
      break;
    case Outcome::kDamaged:
      message = messages::kDataDamaged;
      break;
    case Outcome::kOutOfMemory:
      message = messages::kOutOfMemory;
      break;
    case Outcome::kCreateFailed:
      message = messages::kFileCreateFailed;
      break;
    case Outcome::kWriteFailed:
      message = messages::kWriteFailed;
      break;
    case Outcome::kRetry:
      return;
  }
  console::print(message, name);
}

bool isSafeEntryName(const std::string& name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
  // A colon is never the second byte of a two-byte character, so a plain search finds only
  // real colons.
  if (name.find(':') != std::string::npos) return false;
  bool refused = false;
  text::forEachComponent(name, [&](std::string_view component) {
    if (component == ".." || platform::isReservedName(component)) refused = true;
  });
  return !refused;
}

}  // namespace datrepack
