// ArchiveWriter: collects the files under folders and packs them into a new archive.
//
// Packing is three rooms: the collection (collection.h) finds the files and makes an item of
// each; a store (item_store.h) puts their data after the header, in table order
// (ordered_store.h) or into mapped windows (windowed_store.h); the writer then adds the table
// (archive/entry_table.h) and puts the archive in place.
#ifndef DATREPACK_PACK_ARCHIVE_WRITER_H_
#define DATREPACK_PACK_ARCHIVE_WRITER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_coding.h"
#include "archive/entry_encoder.h"
#include "common/outcome.h"
#include "pack/collection.h"
#include "pack/item_store.h"
#include "pack/source_item.h"
#include "platform/platform.h"

namespace datrepack {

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
  void setKeepFolders(bool keep) { collection_.setKeepFolders(keep); }

  // Writes the items as a new archive at `path` (taken from `base` when relative), through a
  // temporary file in the target's folder that replaces the target only once it is complete and
  // on the disk. Reports per item kBegin (`count` its running number), kOpenFailed for a file
  // that cannot be opened or read, which gets no row, and kChangedWhileRead for a file whose
  // length changed while it was read, stored with the bytes read; then kTableBegins. Returns kDone,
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

 private:
  friend struct PackTestHooks;
  bool writeTable(pack::ArchiveOutput& output, std::int32_t& rows);

  std::vector<SourceItem> items_;
  pack::Collection collection_{items_};
  std::int32_t tableOffset_ = 0;
  bool windowed_ = false;     // the data went into windows
  bool literalCoder_ = true;  // no other coder was set
  std::function<std::unique_ptr<EntryCoder>()> makeCoder_;
  std::unique_ptr<EntryCoder> coder_;  // the main thread's
  int threads_;
  bool everyThread_ = false;
};

}  // namespace datrepack

#endif  // DATREPACK_PACK_ARCHIVE_WRITER_H_
