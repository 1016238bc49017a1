// ArchiveWriter: collects the files under folders and packs them into a new archive.
#ifndef DATREPACK_PACK_ARCHIVE_WRITER_H_
#define DATREPACK_PACK_ARCHIVE_WRITER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_coding.h"
#include "archive/entry_encoder.h"
#include "archive/entry_table.h"
#include "common/outcome.h"
#include "pack/folder_walk.h"
#include "platform/platform.h"

namespace datrepack {

// One entry to be packed: a file to code, or coded bytes to copy from another archive, with
// the row it gets. The row's size is measured at collection and, once stored, is what the file
// yielded; its offset and checksum are set when it is stored; its reserved values are written
// as they are.
struct SourceItem {
  EntryRecord row;
  std::string name;  // the entry's name
  std::string path;  // the path the walk formed, taken from `folder`; the file is opened by it
  std::shared_ptr<const platform::Folder> folder;
  // The folder that holds the file, when the walk kept a handle of it: the file is opened again
  // by its name there rather than by `path`, found without looking up each folder on the way.
  std::shared_ptr<const platform::Folder> holder;
  // The file as the collection's examination opened it, held until it is stored, so that a file
  // is opened once; none when it is opened by `path` then. A held file that has been removed
  // since is not read: what stands at `path` by then is.
  std::shared_ptr<const platform::Source> file;
  // When set, the entry's coded bytes are `codedBytes` bytes from `codedOffset` of this
  // archive, copied unchanged; the row's size and checksum are then taken as they are.
  std::shared_ptr<const platform::Source> archive;
  std::int64_t codedOffset = 0;
  std::int64_t codedBytes = 0;
  bool stored = false;  // it got a row in the archive
};

// Made once per archive to write: collect() one or more folders (or add items), then write().
// Nothing is printed: each operation returns its outcome, and what happens to each path or
// item on the way goes to the reporter on the calling thread, in order.
class ArchiveWriter {
 public:
  ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Finds every file under `folder` (taken from `base` when relative), depth first in listing
  // order, passing over names that begin with a dot and everything under them, and appends
  // each as a SourceItem (see walkFolder() for links and depth). Reports kListed with the
  // number of paths found, then for each path that gets no item kOpenFailed (a file that
  // cannot be opened, a folder that cannot be listed, a FIFO or device), kSizeLimit or
  // kNameRefused, each with its path, and kDuplicateName for each file that got an item whose
  // name an earlier item has (both are stored); an empty folder gets no item and no report.
  // Returns kDone, kListFailed when `folder` cannot be listed, or kOutOfMemory. The file
  // `skip` identifies, when valid, is never collected: it is the archive about to be replaced
  // (see Folder::identifyItself), and its path is reported with kIsTheArchive.
  // The paths are examined on the writer's threads, and each item keeps its file open for
  // write() while the process may hold that many open.
  Outcome collect(const platform::Folder& base, const std::string& folder, const Reporter& report,
                  const platform::FileIdentity& skip = {});

  // With `keep`, collect() names each item by its path below the folder it was found under,
  // the components joined with '\\' (naming::entryPathFor): "sub\\x.txt" for FOLDER/sub/x.txt.
  // By default an item takes its file's bare name, as the drag-and-drop mode has always stored.
  void setKeepFolders(bool keep) { keepFolders_ = keep; }

  // Writes the items as a new archive at `path` (taken from `base` when relative), through a
  // temporary file in the target's folder that replaces the target only once it is complete and
  // on the disk. Reports per item kBegin (`count` its running number) and kOpenFailed for a
  // file that cannot be opened or read, which gets no row; then kTableBegins. Returns kDone,
  // or for the archive (with `path`) kCreateFailed, kWriteFailed, kSizeLimit or kOutOfMemory:
  // then the temporary file is gone and an earlier file at `path` stays untouched.
  Outcome write(const platform::Folder& base, const std::string& path, const Reporter& report);

  // How many threads collect() and write() may use; 1 is the plain sequential path. By
  // default, one per processor the process may use. A small run starts fewer: as many as its
  // paths, files and bytes are worth. With literal codes and four threads or more, the
  // data of an archive of some size is stored straight into mapped windows of it, each thread
  // into its own, every entry's place being known from its size; with fewer, or where nothing
  // can be mapped, the data is written in table order by the calling thread. At most eight
  // threads store into windows.
  void setThreads(int threads) { threads_ = threads; }
  // Starts every thread setThreads() allows, however small the run, as a large run does: for
  // the threaded paths on small trees.
  void startEveryThread(bool every) { everyThread_ = every; }
  // How files are coded: kStore (the default) gives literal codes, every entry's size known
  // before it is coded, so that entries can be stored into windows; kFast and kBest give copy
  // codes (EntryEncoder), each entry's size known once it is coded, and entries are stored in
  // table order as they are done, a file too large to be coded ahead being coded on the calling
  // thread in its turn while the workers code the files after it.
  void setLevel(CompressionLevel level);
  // How files are coded, for any other coder: a fresh coder for each thread that codes; entries
  // are stored in table order.
  void setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder);

  std::vector<SourceItem>& items() { return items_; }
  const std::vector<SourceItem>& items() const { return items_; }
  std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t tableOffset() const { return tableOffset_; }
  // Whether write() stored the entries' data into mapped windows (see setThreads).
  bool storedInWindows() const { return windowed_; }

 private:
  enum class Stored { kDone, kLeftOut, kArchiveFailed };
  struct Encoded;
  struct Spilled;
  class BufferPool;
  struct Window;
  struct Placed;
  class ArchiveSink;

  // Examines every path (on the writer's threads when there are several), from the folder
  // `folders` holds for it when it holds one, and adds an item for each, in order.
  void examineAll(const std::shared_ptr<const platform::Folder>& folder,
                  const std::vector<std::string>& paths, const WalkFolders& folders,
                  const platform::FileIdentity& skip, const Reporter& report);
  void addItem(const std::shared_ptr<const platform::Folder>& folder, const std::string& path,
               std::shared_ptr<const platform::Folder> holder, platform::FileInfo info,
               std::shared_ptr<const platform::Source> file, const platform::FileIdentity& skip,
               const Reporter& report);
  // Reports kDuplicateName for each item from `first` on whose name an earlier item has.
  void reportDuplicateNames(std::size_t first, const Reporter& report) const;

  // The steps of the format: header, every entry's data in table order, the table, and the
  // header's count and table offset.
  void writeHeader();
  // Stores every item in table order through the calling thread, workers coding ahead; with
  // a coder other than literal codes, files too large to be coded ahead in memory are coded
  // from the start into files of their own in `folder` (see Spilled).
  bool storeItems(const platform::Folder& folder, platform::TempFile& archive,
                  const Reporter& report);
  // Codes the file of large item `index` into a temporary file in `folder` (a worker's part).
  Spilled spillItem(std::size_t index, const platform::Folder& folder,
                    std::unique_ptr<std::uint8_t[]>& input, EntryCoder& coder);
  // Copies what spillItem() made into the archive, as storeItem() would have written it.
  Stored storeSpilled(std::size_t index, Spilled& spilled, platform::TempFile& archive,
                      const Reporter& report);
  // Stores every item into mapped windows of the archive on the workers, when the items'
  // places are known in advance and the archive can be made that long; sets `used` when it
  // took the work (then its result is storeItems()'s), and leaves it unset, with nothing
  // stored, otherwise.
  bool storeInWindows(platform::TempFile& archive, const Reporter& report, bool& used);
  // The worker's part: the items or the piece of `window`, stored into it: into `mapping`, the
  // mapping of all the planned data, when it is valid (its pages of the window let go of
  // afterwards), otherwise into a mapping of the window's own.
  std::vector<Placed> fillWindow(const Window& window, const platform::TempFile& archive,
                                 const platform::MappedWindow& mapping, std::uint8_t* input);
  // The row of item `index` from what its window gave; a file that changed its size since its
  // place was planned is coded again after the planned data.
  Stored placeItem(std::size_t index, const Placed& placed, platform::TempFile& archive,
                   const Reporter& report);
  // When an item did not fill its planned place, moves every item's data into a new temporary
  // file in `folder` in table order, as storeItems() would have written it, which replaces
  // `archive`.
  bool closeGaps(const platform::Folder& folder, platform::TempFile& archive);
  bool writeTable(platform::TempFile& archive, std::int32_t& rows);
  bool patchHeader(platform::TempFile& archive, std::int32_t rows);

  // Codes the file of item `index` straight into the archive.
  Stored storeItem(std::size_t index, platform::TempFile& archive, const Reporter& report);
  // Copies the coded bytes of item `index` from its archive.
  Stored copyItem(std::size_t index, platform::TempFile& archive, const Reporter& report);
  // Reads and codes the file of item `index` into memory (a worker's part).
  Encoded encodeItem(std::size_t index, std::unique_ptr<std::uint8_t[]>& input, EntryCoder& coder,
                     BufferPool& pool);
  // Appends what encodeItem() made to the archive, as storeItem() would have written it.
  Stored storeEncoded(std::size_t index, Encoded& encoded, platform::TempFile& archive,
                      const Reporter& report);
  // Appends `bytes` coded bytes to the archive, unless that would pass the size limit. Small
  // pieces are gathered in `staged_` first; a large one goes to the file as it is.
  bool append(const std::uint8_t* coded, std::size_t bytes, platform::TempFile& archive);
  // Hands the gathered pieces to the file.
  bool writeStaged(platform::TempFile& archive);
  Outcome archiveFailure(Outcome::Kind kind, int error = 0) const;
  // The bytes of every item's file, as measured at collection, or of its coded data to copy.
  std::uint64_t itemBytes() const;
  // The workers worth starting for `units` units of work, a worker being worth `perWorker` of
  // them: from 1 to threads_.
  int workersFor(std::uint64_t units, std::uint64_t perWorker) const;

  std::vector<SourceItem> items_;
  std::int32_t tableOffset_ = 0;
  std::int64_t position_ = 0;  // the archive's byte position while entries are stored
  bool windowed_ = false;      // the data went into windows
  bool positional_ = false;    // append() writes at position_ rather than in order
  bool gaps_ = false;          // and some item did not fill its planned place
  bool literalCoder_ = true;   // no other coder was set
  // Files the collection holds open, in items and in examinations not yet taken.
  std::atomic<std::int64_t> heldFiles_{0};
  std::int64_t heldFolders_ = 0;       // folders the walks handed over, held by the items in them
  std::vector<std::int64_t> planned_;  // storeInWindows(): where each item's data goes
  std::string name_;                   // the archive being written
  Outcome failure_;  // what ended the archive, when append() or writeStaged() fails
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> coded_;
  std::vector<std::uint8_t> staged_;
  std::function<std::unique_ptr<EntryCoder>()> makeCoder_;
  std::unique_ptr<EntryCoder> coder_;  // the main thread's
  int threads_;
  bool everyThread_ = false;
  bool keepFolders_ = false;
  std::size_t rootLength_ = 0;  // collect(): where a path's part below its folder begins
};

}  // namespace datrepack

#endif  // DATREPACK_PACK_ARCHIVE_WRITER_H_
