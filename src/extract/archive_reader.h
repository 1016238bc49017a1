// ArchiveReader: opens one archive and extracts its entries into a folder it is given.
#ifndef DATREPACK_EXTRACT_ARCHIVE_READER_H_
#define DATREPACK_EXTRACT_ARCHIVE_READER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_coding.h"
#include "archive/entry_table.h"
#include "bitstream/bit_reader.h"
#include "common/ordered_work.h"
#include "common/outcome.h"
#include "platform/platform.h"

namespace datrepack {

// Made once per archive: open() it, then extract its entries. Nothing is printed: open()
// returns its outcome, and each entry's outcome goes to the reporter on the calling thread, in
// table order whatever the number of threads. Destruction closes the archive and releases the
// table, in every state.
class ArchiveReader {
 public:
  ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive at `path`, taken from `base` when it is relative, checks its identifier
  // and loads its whole entry table. Returns kDone, kNameMissing (an empty path), kOpenFailed
  // (with the system's error; anything but a plain file is refused without waiting, a FIFO
  // included), kNotAnArchive, kTableDamaged or kOutOfMemory, each with `path`; on any of those
  // no entry is loaded. A table that cannot be read whole is dropped, so that nothing is
  // extracted from it. Call once, on a new reader.
  Outcome open(const platform::Folder& base, std::string_view path);

  // Writes every entry as a file in `destination` under its name; see extractEntries().
  void extractAll(const platform::Folder& destination, const Reporter& report);

  // Writes the entries `rows` (indices into entries()), in that order, as files in
  // `destination` under their names. For each: a kBegin outcome (`count` its running number
  // among `rows`), then kDone or what went wrong, each with the entry's `index`: kNameRefused
  // for a name that would leave the folder or has no system name, kDamaged for data that runs
  // past the end, a row that cannot be true or an entry past the output bound (see
  // kOutputPerArchiveByte), kKept (see setKeepExisting), kIsTheArchive (its name is the archive's
  // file, under any of its names, which is never replaced), kBlockedByFile or kBlockedByLink (a
  // folder part of its name stands as a file or a link, which is left alone; `path` that part),
  // kCreateFailed, kWriteFailed or kOutOfMemory. A file appears only once it is complete: an
  // earlier file of that name stays intact on any failure, and a link standing at that name is
  // replaced, never written through. The folder parts of a name ("graphics\\face\\a.bmp") are
  // made as folders inside `destination` one at a time and entered from its handle, a link
  // among them never followed, so no entry is written outside it; `destination` itself may be
  // a link. Rows whose names reach one place are done in table order, as on one thread.
  void extractEntries(const platform::Folder& destination, std::span<const std::int32_t> rows,
                      const Reporter& report);

  // Decodes every entry without writing anything: per entry kBegin, then kDone with `count`
  // the number of coded bytes its data spans, kChecksumDiffers (with that `count` too) when the
  // 32-bit sum of those bytes is not the row's checksum, or kDamaged or kOutOfMemory.
  void verifyAll(const Reporter& report);

  // With `keep`, an entry whose name already stands in the destination is not written and
  // gets kKept.
  void setKeepExisting(bool keep) { keepExisting_ = keep; }

  // The entries of one extraction or verification may together make at most
  // kOutputPerArchiveByte times the archive's size: rows may share their data, and an early end
  // code fills an entry with zeros, so a small hostile archive could otherwise ask for
  // terabytes. Entries are counted by their sizes in turn, and each one that would pass the
  // bound gets kDamaged instead. No genuine archive comes near it: its entries' data do not
  // overlap, and no code yields more than one byte per bit. (Only the tests lift the bound, see
  // extract_test_hooks.h.)
  static constexpr std::int64_t kOutputPerArchiveByte = 8;

  // How many threads extraction uses; 1 is the plain sequential path. By default, one per
  // processor the process may use.
  void setThreads(int threads) { threads_ = threads; }
  // From now on extraction and verification add the bytes they decode to `*done` as they go,
  // piece after piece and from any thread (relaxed: it is only read for a display); nullptr
  // for none. The counter must outlive the runs that use it.
  void setProgressCounter(std::atomic<std::uint64_t>* done) { done_ = done; }

  // Decodes entry `index` through `bits` (one of makeBits(), each used by one thread at a
  // time), handing its bytes to `sink` in order. Returns kDone with `count` the number of coded
  // bytes its data spans from its offset (to the byte that holds the last bit read), or kDamaged
  // for data that runs past the end or a row that cannot be true (then the sink sees nothing).
  // The outcome names the entry by `index`.
  Outcome decodeTo(BitReader& bits, std::int32_t index, const EntrySink& sink) const;
  // A reader of the open archive's bits for one thread.
  std::unique_ptr<BitReader> makeBits() const;

  std::int32_t count() const { return count_; }
  std::int32_t tableOffset() const { return tableOffset_; }
  // The byte after the one that holds the table's last bit; the archive's bytes from there to
  // its end are no part of the format.
  std::int64_t tableEnd() const { return tableEnd_; }
  // The archive's length in bytes.
  std::int64_t fileSize() const { return fileSize_; }
  const std::vector<EntryRecord>& entries() const { return entries_; }
  // The name of entry `index` (at most 255 bytes, never with a NUL), as long as the reader
  // lives. The names live in one block, so that a table of millions of rows costs little more
  // than its own bytes.
  std::string_view name(std::int64_t index) const;
  // The open archive, shared: its bytes can be read at any offset from any thread.
  const std::shared_ptr<const platform::Source>& source() const { return source_; }

 private:
  friend struct ExtractTestHooks;
  struct Produced;
  struct Run;

  Outcome loadTable();
  // Does the rows `rows`, or every row when `all` is set.
  void run(const platform::Folder* destination, std::span<const std::int32_t> rows, bool all,
           const Reporter& report);
  // Does the rows of one batch of a run, `batch` of them from run.first on.
  void runBatch(Run& run, std::size_t batch, const Reporter& report);
  // Starts the workers that produce the batch's rows ahead of their turn.
  void startAhead(Run& run, std::size_t batch, std::optional<OrderedWork<Produced>>& ahead) const;
  // produce() for row `i` of the run's batch; kOutOfMemory when memory runs out.
  Produced produceInRun(const Run& run, BitReader& bits, std::size_t i, bool placeAlone,
                        bool inTurn) const;
  // False for a row that cannot be true of this archive (see table::plausible).
  bool plausible(const EntryRecord& entry) const { return table::plausible(entry, fileSize_); }
  // Checks and decodes entry `index` through `bits`, into a temporary file in `destination`
  // (none: only decodes); `pastBound`: only reports it damaged. Safe to run on several threads
  // at once, each with its own `bits`.
  // A name without folders takes its file in `flat`, when valid: the destination's handle,
  // shared. With `placeAlone`, the file also takes its name there, when nothing stands at it.
  // Folders of the way are made only with `placeAlone` or `inTurn` (the row is done in table
  // order, on the calling thread): a row done ahead of its turn that finds a folder missing is
  // left for its turn (Produced::deferred), so that it never makes a folder where an earlier
  // row is to put a file.
  Produced produce(BitReader& bits, std::int32_t index, bool pastBound,
                   const platform::Folder* destination,
                   const std::shared_ptr<const platform::Folder>& flat, bool placeAlone,
                   bool inTurn) const;
  // The parts of produce(): decoding only, for verification, into `produced`;
  void verifyEntry(BitReader& bits, const EntryRecord& entry, Produced& produced) const;
  // the folder that takes the entry's file, its name there set in `produced.leaf` (none: a
  // folder of the way is missing and `makeFolders` is not set; a blocked way is in `blocker`);
  std::shared_ptr<const platform::Folder> entryFolder(
      Produced& produced, const platform::Folder& destination,
      const std::shared_ptr<const platform::Folder>& flat, bool makeFolders, int& error,
      platform::Folder::Blocker& blocker) const;
  // decoding into a temporary file in `folder` (none made when it is not valid), which is
  // removed again unless all went well;
  void decodeToFile(BitReader& bits, const EntryRecord& entry,
                    std::shared_ptr<const platform::Folder> folder,
                    const platform::Folder::Blocker& blocker, int error, Produced& produced) const;
  // and putting the complete file at its name at once, when nothing stands there.
  void placeAloneNow(Produced& produced) const;
  // For each row of a run (`rows`, or every row when `all` is set), in its order: whether its
  // file may be put in place as soon as it is complete, before the rows ahead of it are done.
  // True only for a row whose place no other row of the run can reach on any file system, nor
  // pass on the way to its own: then the order in which files appear changes nothing.
  std::vector<bool> rowsPlacedAlone(std::span<const std::int32_t> rows, bool all) const;
  // Puts a produced file at the entry's name, and reports the entry's outcome.
  void finish(std::int32_t index, Produced& produced, Run& run, const Reporter& report) const;
  // The 32-bit sum of the archive's `bytes` bytes from `offset`.
  std::uint32_t spanChecksum(std::int64_t offset, std::int64_t bytes) const;

  std::shared_ptr<const platform::Source> source_;
  std::unique_ptr<BitReader> bits_;
  std::string path_;
  platform::FileIdentity identity_;  // the archive's file
  std::int32_t count_ = 0;
  std::int32_t tableOffset_ = 0;
  std::int64_t tableEnd_ = 0;
  std::vector<EntryRecord> entries_;
  // Every name, each as its length in one byte and then its bytes; nameAt_[i] is where entry
  // i's begins.
  std::vector<char> names_;
  std::vector<std::uint32_t> nameAt_;
  std::int64_t fileSize_ = 0;
  int threads_;
  std::atomic<std::uint64_t>* done_ = nullptr;
  bool keepExisting_ = false;
  bool outputBound_ = true;
};

// True iff `name` stays inside the folder it is written into: it does not begin with a slash
// or a backslash, holds no colon, and no component between separators (found as code page 932
// reads them, whatever the system's text) is ".." or a name the system reserves (device names
// on Windows).
bool isSafeEntryName(std::string_view name);

// The place that a file of the system name `systemName` takes in the folder it is extracted
// into, as a key that two names share whenever some file system could take them for one
// file: letter case, trailing dots and spaces, separators of either kind, and empty and "."
// components are made alike, and each run of letters that holds bytes beyond ASCII becomes
// one 0x80 byte, whatever a file system composes or folds it into. So two distinct keys never
// reach one file. `folderEnds` gets where the key of each folder on the way ends in `key`.
// False for a name that a file system with short names could take for another file's (it
// holds a '~'), one with a character that a file system may take for ASCII alone (the Kelvin
// sign, say), and one whose key would be empty.
bool placeKey(std::string_view systemName, std::string& key, std::vector<std::size_t>& folderEnds);

}  // namespace datrepack

#endif  // DATREPACK_EXTRACT_ARCHIVE_READER_H_
