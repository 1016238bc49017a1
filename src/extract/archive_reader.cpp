#include "extract/archive_reader.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "archive/archive_format.h"
#include "archive/entry_coding.h"
#include "common/ordered_work.h"
#include "naming/name_policy.h"
#include "text/components.h"

namespace datrepack {

namespace {

// Decoded data in flight, when entries are extracted on several threads: entries being
// decoded and complete files not yet in place. A larger entry runs alone.
constexpr std::uint64_t kInFlightBudget = 64ull << 20;
// However small, each entry in flight costs at least this much of that budget, for its result
// and bookkeeping; one that gets a temporary file costs at least a share of it, so that no
// more than kFilesPerThread temporary files per thread wait for their turn, with one more
// being put in place. Fewer keep the threads waiting for room on archives of small files.
constexpr std::uint64_t kEntryCost = 64 << 10;
constexpr std::uint64_t kFilesPerThread = 7;
// Rows are handed to the threads in batches of this many, so that what is kept per row in
// flight stays bounded however long the table is.
constexpr std::size_t kBatchRows = 1 << 16;
// The coded bytes of an entry are summed, when verifying, in pieces of this size.
constexpr std::int64_t kChecksumPiece = 64 << 10;

using Kind = Outcome::Kind;

// A hash of a key; never 0, which marks a row that makes no file.
std::uint64_t keyHash(std::string_view key) {
  const std::uint64_t hash = std::hash<std::string_view>{}(key);
  return hash == 0 ? 1 : hash;
}

}  // namespace

// What became of one entry before its file is put in place.
struct ArchiveReader::Produced {
  Produced() = default;
  explicit Produced(Kind failure) : kind(failure) {}
  Kind kind = Kind::kDone;
  int error = 0;
  std::int64_t codedBytes = 0;
  std::string systemName;   // the name the file takes in the destination
  std::string leaf;         // its last component, which the file takes in its own folder
  platform::TempFile file;  // for kDone: complete and closed, under its temporary name
  bool placed = false;      // the file was put in place, or failed to be, when produced
  bool deferred = false;    // nothing done yet: its turn does it
  std::string blocked;      // kBlockedBy...: the folder part that stands in the way
};

ArchiveReader::ArchiveReader() : threads_(platform::usableProcessors()) {}

Outcome ArchiveReader::open(const platform::Folder& base, std::string_view path) {
  if (path.empty()) return Outcome::ofStep(Kind::kNameMissing);
  path_ = path;
  platform::FileInfo info;
  auto source = std::make_shared<platform::Source>(base, path_, &info, true);
  if (!source->isOpen()) {
    return Outcome::ofPath(Kind::kOpenFailed, path_, source->error());
  }
  std::uint8_t identifier[4];
  if (!table::hasIdentifier(identifier, source->readAt(0, identifier, sizeof identifier))) {
    return Outcome::ofPath(Kind::kNotAnArchive, path_);
  }
  fileSize_ = info.size;
  identity_ = info.identity;
  source_ = std::move(source);
  bits_ = makeBits();
  Outcome loaded = loadTable();
  if (loaded.kind != Kind::kDone) {
    entries_ = {};
    names_ = {};
    nameAt_ = {};
    count_ = 0;
  }
  return loaded;
}

std::uint32_t ArchiveReader::spanChecksum(std::int64_t offset, std::int64_t bytes) const {
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(bytes, kChecksumPiece)));
  std::uint32_t sum = 0;
  for (std::int64_t done = 0; done < bytes;) {
    const auto want = static_cast<std::size_t>(std::min(bytes - done, kChecksumPiece));
    const std::size_t got = source_->readAt(offset + done, piece.data(), want);
    sum += byteSum(piece.data(), got);
    if (got < want) break;  // the decoder saw these bytes; a failed read now sums what it gave
    done += static_cast<std::int64_t>(got);
  }
  return sum;
}

std::unique_ptr<BitReader> ArchiveReader::makeBits() const {
  return std::make_unique<BitReader>(
      [source = source_.get()](std::int64_t offset, std::uint8_t* into, std::size_t size) {
        return source->readAt(offset, into, size);
      });
}

Outcome ArchiveReader::loadTable() {
  table::Header header;
  if (!table::readHeader(*bits_, fileSize_, header)) {
    return Outcome::ofPath(Kind::kTableDamaged, path_);
  }
  tableOffset_ = header.tableOffset;
  const auto rows = static_cast<std::size_t>(header.count);
  try {
    entries_.reserve(rows);
    nameAt_.reserve(rows);
    // A name's bytes and its length byte take no more room than the name's bits and its NUL
    // in the table. Only the pages that names reach are ever touched.
    names_.reserve(static_cast<std::size_t>(
        std::min<std::int64_t>(fileSize_ - tableOffset_, std::int64_t{header.count} * 256)));
    bits_->seekForRead(tableOffset_);
    char name[format::kNameCapacity];
    for (std::size_t row = 0; row < rows; ++row) {
      EntryRecord record;
      int length = 0;
      if (!table::readRow(*bits_, record, name, length)) {
        return Outcome::ofPath(Kind::kTableDamaged, path_);
      }
      nameAt_.push_back(static_cast<std::uint32_t>(names_.size()));
      names_.push_back(static_cast<char>(length));
      names_.insert(names_.end(), name, name + length);
      entries_.push_back(record);
    }
    tableEnd_ = (bits_->bitPosition() + 7) / 8;
  } catch (const std::bad_alloc&) {
    return Outcome::ofPath(Kind::kOutOfMemory, path_);
  }
  count_ = header.count;
  return Outcome::ofPath(Kind::kDone, path_);
}

std::string_view ArchiveReader::name(std::int64_t index) const {
  const char* at = names_.data() + nameAt_[static_cast<std::size_t>(index)];
  return {at + 1, static_cast<unsigned char>(*at)};
}

void ArchiveReader::extractAll(const platform::Folder& destination, const Reporter& report) {
  run(&destination, {}, true, report);
}

void ArchiveReader::extractEntries(const platform::Folder& destination,
                                   std::span<const std::int32_t> rows, const Reporter& report) {
  run(&destination, rows, false, report);
}

void ArchiveReader::verifyAll(const Reporter& report) { run(nullptr, {}, true, report); }

std::vector<bool> ArchiveReader::rowsPlacedAlone(std::span<const std::int32_t> rows,
                                                 bool all) const {
  const std::size_t total = all ? entries_.size() : rows.size();
  auto nameAt = [&](std::size_t i) { return name(all ? static_cast<std::int64_t>(i) : rows[i]); };
  // Every row that may make a file counts, whether or not its data turns out sound.
  std::vector<std::uint64_t> leaves(total, 0);
  // The keys of the folders on each row's way, row after row: row i's from wayBegin[i] on.
  std::vector<std::uint64_t> ways;
  std::vector<std::size_t> wayBegin(total + 1, 0);
  std::string systemName;
  std::string key;
  std::vector<std::size_t> folderEnds;
  for (std::size_t i = 0; i < total; ++i) {
    wayBegin[i] = ways.size();
    const std::string_view entryName = nameAt(i);
    if (!isSafeEntryName(entryName) || !naming::systemNameFor(entryName, systemName)) continue;
    // A name without a key could be any other's: then every row keeps to table order.
    if (!placeKey(systemName, key, folderEnds)) return std::vector<bool>(total, false);
    leaves[i] = keyHash(key);
    for (const std::size_t end : folderEnds) {
      ways.push_back(keyHash(std::string_view(key).substr(0, end)));
    }
  }
  wayBegin[total] = ways.size();
  std::vector<std::uint64_t> folders = ways;
  std::sort(folders.begin(), folders.end());
  std::vector<std::uint64_t> sorted;
  sorted.reserve(total);
  for (const std::uint64_t leaf : leaves) {
    if (leaf != 0) sorted.push_back(leaf);
  }
  std::sort(sorted.begin(), sorted.end());
  // Two keys of one hash count as one key: that only keeps rows in order that need not be.
  std::vector<bool> alone(total, false);
  for (std::size_t i = 0; i < total; ++i) {
    const std::uint64_t leaf = leaves[i];
    if (leaf == 0) continue;
    const auto same = std::equal_range(sorted.begin(), sorted.end(), leaf);
    if (same.second - same.first != 1 || std::binary_search(folders.begin(), folders.end(), leaf)) {
      continue;
    }
    // No folder on its way may be another row's file.
    alone[i] = std::none_of(ways.begin() + static_cast<std::ptrdiff_t>(wayBegin[i]),
                            ways.begin() + static_cast<std::ptrdiff_t>(wayBegin[i + 1]),
                            [&](std::uint64_t folder) {
                              return std::binary_search(sorted.begin(), sorted.end(), folder);
                            });
  }
  return alone;
}

// One run over rows: what stays from batch to batch, and the batch being done.
struct ArchiveReader::Run {
  const platform::Folder* destination = nullptr;  // none: only verifies
  std::span<const std::int32_t> rows;
  bool all = false;  // every row, in table order, instead of `rows`
  std::size_t total = 0;
  int threads = 1;  // the threads it may use: as many as the descriptors left allow
  // What the run's entries may still make, under the output bound.
  std::int64_t outputLeft = 0;
  // What a file waiting for its turn counts against the budget of data in flight.
  std::uint64_t fileCost = 0;
  // Files that no other row's can meet are put in place by the worker that makes them; the
  // others wait for their turn in table order. Empty: every row keeps to table order.
  std::vector<bool> alone;
  // The destination's handle, which the files of names without folders share.
  std::shared_ptr<const platform::Folder> flat;
  // Each worker reads the one open archive through a reader of its own.
  std::vector<std::unique_ptr<BitReader>> readers;
  // The batch: its first row's place in the run, and per row of it whether it is past the
  // output bound and whether it makes a temporary file (unless the name has no form).
  std::size_t first = 0;
  std::bitset<kBatchRows> pastBound;
  std::bitset<kBatchRows> makesFile;

  std::int32_t rowAt(std::size_t i) const { return all ? static_cast<std::int32_t>(i) : rows[i]; }
  bool placedAlone(std::size_t i) const { return !alone.empty() && alone[i]; }
};

void ArchiveReader::run(const platform::Folder* destination, std::span<const std::int32_t> rows,
                        bool all, const Reporter& report) {
  Run run;
  run.destination = destination;
  run.rows = rows;
  run.all = all;
  run.total = all ? entries_.size() : rows.size();
  // Each thread may hold its waiting temporary files, the one it makes and its entry's folder.
  run.threads = platform::threadsForOpenFiles(threads_, kFilesPerThread + 3, 4);
  run.outputLeft =
      outputBound_ ? kOutputPerArchiveByte * fileSize_ : std::numeric_limits<std::int64_t>::max();
  run.fileCost = std::max(
      kEntryCost,
      kInFlightBudget / (kFilesPerThread * static_cast<std::uint64_t>(std::max(run.threads, 1))));
  if (destination != nullptr && run.threads > 1 && run.total > 1) {
    try {
      run.alone = rowsPlacedAlone(rows, all);
    } catch (const std::bad_alloc&) {
      run.alone.clear();  // every row keeps to table order
    }
  }
  if (destination != nullptr) {
    run.flat = std::make_shared<const platform::Folder>(destination->duplicate());
  }
  for (run.first = 0; run.first < run.total; run.first += kBatchRows) {
    runBatch(run, std::min(kBatchRows, run.total - run.first), report);
  }
}

void ArchiveReader::runBatch(Run& run, std::size_t batch, const Reporter& report) {
  // The bound goes by table order, whichever thread decodes an entry.
  run.pastBound.reset();
  run.makesFile.reset();
  for (std::size_t i = 0; i < batch; ++i) {
    const std::int32_t row = run.rowAt(run.first + i);
    const EntryRecord& entry = entries_[static_cast<std::size_t>(row)];
    if (!plausible(entry)) continue;
    if (entry.size > run.outputLeft) {
      run.pastBound[i] = true;
    } else {
      run.outputLeft -= entry.size;
      run.makesFile[i] = run.destination != nullptr && isSafeEntryName(name(row));
    }
  }
  std::optional<OrderedWork<Produced>> ahead;
  if (run.threads > 1 && batch > 1) {
    try {
      startAhead(run, batch, ahead);
    } catch (const std::bad_alloc&) {
      ahead.reset();  // the sequential path needs nothing more
    }
  }
  for (std::size_t i = 0; i < batch; ++i) {
    const std::int32_t index = run.rowAt(run.first + i);
    report(Outcome::begin(index, static_cast<std::int64_t>(run.first + i) + 1));
    Produced produced;
    if (ahead) {
      try {
        produced = ahead->take(i);
      } catch (const std::bad_alloc&) {
        produced = Produced(Kind::kOutOfMemory);
      }
    }
    if (!ahead || produced.deferred) produced = produceInRun(run, *bits_, i, false, true);
    finish(index, produced, run, report);
  }
}

void ArchiveReader::startAhead(Run& run, std::size_t batch,
                               std::optional<OrderedWork<Produced>>& ahead) const {
  run.readers.resize(static_cast<std::size_t>(run.threads));
  ahead.emplace(
      run.threads, batch,
      [this, &run](int worker, std::size_t i) {
        std::unique_ptr<BitReader>& bits = run.readers[static_cast<std::size_t>(worker)];
        if (bits == nullptr) bits = makeBits();
        return produceInRun(run, *bits, i, run.placedAlone(run.first + i), false);
      },
      [this, &run](std::size_t i) -> std::uint64_t {
        const std::int32_t size = entries_[static_cast<std::size_t>(run.rowAt(run.first + i))].size;
        const std::uint64_t bytes =
            size > 0 && !run.pastBound[i] ? static_cast<std::uint64_t>(size) : 0;
        // A file put in place by its worker holds nothing open once it is done.
        const bool holdsFile = run.makesFile[i] && !run.placedAlone(run.first + i);
        return std::max(bytes, holdsFile ? run.fileCost : kEntryCost);
      },
      kInFlightBudget);
}

ArchiveReader::Produced ArchiveReader::produceInRun(const Run& run, BitReader& bits, std::size_t i,
                                                    bool placeAlone, bool inTurn) const {
  try {
    return produce(bits, run.rowAt(run.first + i), run.pastBound[i], run.destination, run.flat,
                   placeAlone, inTurn);
  } catch (const std::bad_alloc&) {
    return Produced(Kind::kOutOfMemory);
  }
}

ArchiveReader::Produced ArchiveReader::produce(BitReader& bits, std::int32_t index, bool pastBound,
                                               const platform::Folder* destination,
                                               const std::shared_ptr<const platform::Folder>& flat,
                                               bool placeAlone, bool inTurn) const {
  const EntryRecord& entry = entries_[static_cast<std::size_t>(index)];
  const std::string_view name = this->name(index);
  Produced produced;
  if (destination != nullptr &&
      (!isSafeEntryName(name) || !naming::systemNameFor(name, produced.systemName))) {
    produced.kind = Kind::kNameRefused;
    return produced;
  }
  if (pastBound || !plausible(entry)) {
    produced.kind = Kind::kDamaged;
    return produced;
  }
  if (destination == nullptr) {
    verifyEntry(bits, entry, produced);
    return produced;
  }
  int error = 0;
  platform::Folder::Blocker blocker;
  std::shared_ptr<const platform::Folder> folder =
      entryFolder(produced, *destination, flat, placeAlone || inTurn, error, blocker);
  if (folder == nullptr) {
    Produced later;
    later.deferred = true;
    return later;
  }
  if (keepExisting_ && folder->valid() && folder->exists(produced.leaf)) {
    produced.kind = Kind::kKept;
    return produced;
  }
  decodeToFile(bits, entry, std::move(folder), blocker, error, produced);
  if (produced.kind == Kind::kDone && placeAlone) placeAloneNow(produced);
  return produced;
}

void ArchiveReader::verifyEntry(BitReader& bits, const EntryRecord& entry,
                                Produced& produced) const {
  bits.clearOverrun();
  produced.codedBytes =
      decodeEntryTo(bits, entry.offset, entry.size, [this](const std::uint8_t*, std::size_t n) {
        if (done_ != nullptr) done_->fetch_add(n, std::memory_order_relaxed);
      });
  if (bits.overrun()) {
    produced.kind = Kind::kDamaged;
  } else if (spanChecksum(entry.offset, produced.codedBytes) != entry.checksum) {
    produced.kind = Kind::kChecksumDiffers;
  }
}

std::shared_ptr<const platform::Folder> ArchiveReader::entryFolder(
    Produced& produced, const platform::Folder& destination,
    const std::shared_ptr<const platform::Folder>& flat, bool makeFolders, int& error,
    platform::Folder::Blocker& blocker) const {
  // The entry's own folder is reached (and made) inside the destination without following a
  // link, and its file is made and later renamed in that folder's handle: a folder swapped for
  // a link meanwhile leads nowhere.
  if (flat != nullptr && flat->valid() && !produced.systemName.empty() &&
      produced.systemName.find_first_of("/\\") == std::string::npos) {
    produced.leaf = produced.systemName;
    return flat;
  }
  if (makeFolders) {
    return std::make_shared<const platform::Folder>(
        destination.makeParent(produced.systemName, produced.leaf, &error, &blocker));
  }
  auto folder = std::make_shared<const platform::Folder>(
      destination.openParent(produced.systemName, produced.leaf, &error));
  if (!folder->valid()) return nullptr;
  return folder;
}

void ArchiveReader::decodeToFile(BitReader& bits, const EntryRecord& entry,
                                 std::shared_ptr<const platform::Folder> folder,
                                 const platform::Folder::Blocker& blocker, int error,
                                 Produced& produced) const {
  // The bytes go to a temporary file as they are decoded; it takes the entry's name only once
  // it is complete. When no file can be made, decoding still runs to tell a damaged entry from
  // an uncreatable one.
  if (folder->valid()) produced.file = platform::TempFile(std::move(folder));
  platform::TempFile& out = produced.file;
  const bool created = out.isOpen();
  bool written = true;
  bits.clearOverrun();
  produced.codedBytes =
      decodeEntryTo(bits, entry.offset, entry.size, [&](const std::uint8_t* data, std::size_t n) {
        if (created && written && !out.write(data, n)) written = false;
        if (done_ != nullptr) done_->fetch_add(n, std::memory_order_relaxed);
      });
  const bool closed = out.close();
  if (bits.overrun()) {
    produced.kind = Kind::kDamaged;
  } else if (!created && blocker.end > 0) {
    produced.kind = blocker.link ? Kind::kBlockedByLink : Kind::kBlockedByFile;
    produced.blocked = produced.systemName.substr(0, blocker.end);
  } else if (!created) {
    produced.kind = Kind::kCreateFailed;
  } else if (!written || !closed) {
    produced.kind = Kind::kWriteFailed;
  }
  if (produced.kind != Kind::kDone) {
    produced.error = error != 0 ? error : out.error();
    produced.file = {};  // removes it
  }
}

void ArchiveReader::placeAloneNow(Produced& produced) const {
  // A file or a link found at the name is replaced in turn, as the commit in table order
  // does, unless it is to be kept.
  using Placement = platform::TempFile::Placement;
  const Placement placement = produced.file.placeIfFree(produced.leaf);
  if (placement == Placement::kTaken && keepExisting_) {
    produced.kind = Kind::kKept;
  } else if (placement == Placement::kWriteFailed || placement == Placement::kFailed) {
    produced.kind = placement == Placement::kWriteFailed ? Kind::kWriteFailed : Kind::kCreateFailed;
    produced.error = produced.file.error();
  }
  produced.placed = placement != Placement::kTaken && placement != Placement::kUnavailable;
  if (produced.placed || produced.kind == Kind::kKept) {
    produced.placed = true;
    produced.file = {};
  }
}

void ArchiveReader::finish(std::int32_t index, Produced& produced, Run& run,
                           const Reporter& report) const {
  const platform::Folder* destination = run.destination;
  Outcome outcome = Outcome::ofIndex(produced.kind, index, produced.error);
  outcome.path = std::move(produced.blocked);
  if (destination == nullptr) {
    outcome.count = produced.codedBytes;
  } else if (produced.kind == Kind::kDone && !produced.placed) {
    // Rows of one name in turn: with keepExisting_ an earlier row's file is kept too.
    if (keepExisting_ && produced.file.folder().exists(produced.leaf)) {
      outcome.kind = Kind::kKept;
    } else if (const platform::FileIdentity standing =
                   produced.file.folder().identifyItself(produced.leaf);
               standing == identity_) {
      // The archive being read is never replaced by one of its entries; a link to it is.
      outcome.kind = Kind::kIsTheArchive;
    } else {
      const platform::TempFile::Commit commit = produced.file.commit(produced.leaf, false);
      if (commit != platform::TempFile::Commit::kDone) {
        // A file still open until its commit meets a failed close there.
        outcome.kind = commit == platform::TempFile::Commit::kWriteFailed ? Kind::kWriteFailed
                                                                          : Kind::kCreateFailed;
        outcome.error = produced.file.error();
      }
    }
  }
  produced.file = {};
  report(outcome);
}

Outcome ArchiveReader::decodeTo(BitReader& bits, std::int32_t index, const EntrySink& sink) const {
  const EntryRecord& entry = entries_[static_cast<std::size_t>(index)];
  if (!plausible(entry)) return Outcome::ofIndex(Kind::kDamaged, index);
  bits.clearOverrun();
  Outcome outcome = Outcome::ofIndex(Kind::kDone, index);
  outcome.count = decodeEntryTo(bits, entry.offset, entry.size, sink);
  if (bits.overrun()) outcome.kind = Kind::kDamaged;
  return outcome;
}

bool isSafeEntryName(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
  // A colon is never the second byte of a two-byte character, so a plain search finds only
  // real colons.
  if (name.find(':') != std::string_view::npos) return false;
  bool refused = false;
  text::forEachComponent(name, text::TextForm::kCp932, [&](std::string_view component) {
    if (component == ".." || platform::isReservedName(component)) refused = true;
  });
  return !refused;
}

namespace {

// Characters beyond ASCII that some file system takes for ASCII alone: letters that fold to
// ASCII ones (dotless i, long s, the Kelvin sign, sharp s and its capital, the Latin
// ligatures, dotted capital I) and the two whose canonical form is ASCII punctuation (the
// Greek question mark and varia), in UTF-8.
constexpr std::string_view kFoldsToAscii[] = {
    "\xC4\xB1",     "\xC5\xBF",     "\xE2\x84\xAA", "\xC3\x9F",     "\xE1\xBA\x9E",
    "\xEF\xAC\x80", "\xEF\xAC\x81", "\xEF\xAC\x82", "\xEF\xAC\x83", "\xEF\xAC\x84",
    "\xEF\xAC\x85", "\xEF\xAC\x86", "\xC4\xB0",     "\xCD\xBE",     "\xE1\xBF\xAF"};

bool isAsciiLetter(unsigned char byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }

}  // namespace

bool placeKey(std::string_view systemName, std::string& key, std::vector<std::size_t>& folderEnds) {
  key.clear();
  folderEnds.clear();
  std::size_t begin = 0;
  while (begin <= systemName.size()) {
    std::size_t end = systemName.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = systemName.size();
    const std::string_view component = systemName.substr(begin, end - begin);
    begin = end + 1;
    if (component.empty() || component == ".") continue;
    if (component.find('~') != std::string_view::npos) return false;
    for (const std::string_view ascii : kFoldsToAscii) {
      if (component.find(ascii) != std::string_view::npos) return false;
    }
    if (!key.empty()) {
      folderEnds.push_back(key.size());
      key += '/';
    }
    const std::size_t start = key.size();
    // A run of letters and bytes beyond ASCII: the letters as they are in lower case when it
    // is only letters; otherwise one 0x80 byte, since a file system may compose or fold such a
    // run into another of any length, ASCII letters included (a letter and an accent).
    for (std::size_t at = 0; at < component.size();) {
      const auto byte = static_cast<unsigned char>(component[at]);
      if (byte < 0x80 && !isAsciiLetter(byte)) {
        key += component[at++];
        continue;
      }
      std::size_t runEnd = at;
      bool beyondAscii = false;
      while (runEnd < component.size()) {
        const auto next = static_cast<unsigned char>(component[runEnd]);
        if (next < 0x80 && !isAsciiLetter(next)) break;
        beyondAscii = beyondAscii || next >= 0x80;
        ++runEnd;
      }
      if (beyondAscii) {
        key += '\x80';
      } else {
        for (; at < runEnd; ++at) key += static_cast<char>(component[at] | 0x20);
      }
      at = runEnd;
    }
    while (key.size() > start && (key.back() == '.' || key.back() == ' ')) key.pop_back();
    if (key.size() == start) return false;
  }
  return !key.empty();
}

}  // namespace datrepack
