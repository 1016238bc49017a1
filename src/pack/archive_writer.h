// ArchiveWriter: collects the files under folders and packs them into a new archive.
#ifndef DATREPACK_PACK_ARCHIVE_WRITER_H_
#define DATREPACK_PACK_ARCHIVE_WRITER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_coding.h"
#include "common/outcome.h"
#include "platform/platform.h"

namespace datrepack {

// One entry to be packed: a file to code, or coded bytes to copy from another archive.
struct SourceItem {
  std::int32_t size = 0;       // measured at collection; when stored, what the file yielded
  std::int32_t offset = 0;     // where its coded data begins, set when stored
  std::uint32_t checksum = 0;  // sum of its stored bytes, set when stored
  std::int32_t reserved1 = 0;  // written into its row as they are
  std::int32_t reserved2 = 0;
  std::string path;  // the path the walk formed, taken from `folder`; the file is opened by it
  std::string name;  // the entry's name
  std::shared_ptr<const platform::Folder> folder;
  // When set, the entry's coded bytes are `codedBytes` bytes from `codedOffset` of this
  // archive, copied unchanged; `size` and `checksum` are then the row's, as they are.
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
  // `skip` identifies, when valid, is never collected: it is the archive about to be replaced.
  Outcome collect(const platform::Folder& base, const std::string& folder, const Reporter& report,
                  const platform::FileIdentity& skip = {});

  // Writes the items as a new archive at `path` (taken from `base` when relative), through a
  // temporary file in the target's folder that replaces the target only once it is complete and
  // on the disk. Reports per item kBegin (`count` its running number) and kOpenFailed for a
  // file that cannot be opened or read, which gets no row; then kTableBegins. Returns kDone,
  // or for the archive (with `path`) kCreateFailed, kWriteFailed, kSizeLimit or kOutOfMemory:
  // then the temporary file is gone and an earlier file at `path` stays untouched.
  Outcome write(const platform::Folder& base, const std::string& path, const Reporter& report);

  // How many threads write() uses; 1 is the plain sequential path. By default, one per
  // processor the process may use.
  void setThreads(int threads) { threads_ = threads; }
  // How files are coded: a fresh coder for each thread that codes. By default literal codes.
  void setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder);

  std::vector<SourceItem>& items() { return items_; }
  const std::vector<SourceItem>& items() const { return items_; }
  std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t tableOffset() const { return tableOffset_; }

 private:
  enum class Stored { kDone, kLeftOut, kArchiveFailed };
  struct Encoded;
  class ArchiveSink;

  // Walks `folder` (walkFolder()), appending to `paths` every path under it that may be a file,
  // and sets `found` to the number of paths counted. Returns false when it cannot be listed.
  bool listFiles(const platform::Folder& base, const std::string& folder,
                 std::vector<std::string>& paths, int& found);
  void addItem(const std::shared_ptr<const platform::Folder>& folder, const std::string& path,
               const platform::FileIdentity& skip, const Reporter& report);
  // Reports kDuplicateName for each item from `first` on whose name an earlier item has.
  void reportDuplicateNames(std::size_t first, const Reporter& report) const;

  // The steps of the format: header, every entry's data in table order, the table, and the
  // header's count and table offset.
  void writeHeader();
  bool storeItems(platform::TempFile& archive, const Reporter& report);
  bool writeTable(platform::TempFile& archive, std::int32_t& rows);
  bool patchHeader(platform::TempFile& archive, std::int32_t rows);

  // Codes the file of item `index` straight into the archive.
  Stored storeItem(std::size_t index, platform::TempFile& archive, const Reporter& report);
  // Copies the coded bytes of item `index` from its archive.
  Stored copyItem(std::size_t index, platform::TempFile& archive, const Reporter& report);
  // Reads and codes the file of item `index` into memory, into `buffer` (empty, perhaps with
  // room already): a worker's part.
  Encoded encodeItem(std::size_t index, std::vector<std::uint8_t>& input, EntryCoder& coder,
                     std::vector<std::uint8_t> buffer) const;
  // Appends what encodeItem() made to the archive, as storeItem() would have written it.
  Stored storeEncoded(std::size_t index, Encoded& encoded, platform::TempFile& archive,
                      const Reporter& report);
  // Appends `bytes` coded bytes to the archive, unless that would pass the size limit. Small
  // pieces are gathered in `staged_` first; a large one goes to the file as it is.
  bool append(const std::uint8_t* coded, std::size_t bytes, platform::TempFile& archive);
  // Hands the gathered pieces to the file.
  bool writeStaged(platform::TempFile& archive);
  Outcome archiveFailure(Outcome::Kind kind, int error = 0) const;

  std::vector<SourceItem> items_;
  std::int32_t tableOffset_ = 0;
  std::int64_t position_ = 0;  // the archive's byte position while entries are stored
  std::string name_;           // the archive being written
  Outcome failure_;            // what ended the archive, when append() or writeStaged() fails
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> coded_;
  std::vector<std::uint8_t> staged_;
  std::function<std::unique_ptr<EntryCoder>()> makeCoder_;
  std::unique_ptr<EntryCoder> coder_;  // the main thread's
  int threads_;
};

}  // namespace datrepack

#endif  // DATREPACK_PACK_ARCHIVE_WRITER_H_
