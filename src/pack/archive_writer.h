// ArchiveWriter: collects the files under a folder and packs them into a new archive.
#ifndef DATREPACK_PACK_ARCHIVE_WRITER_H_
#define DATREPACK_PACK_ARCHIVE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace datrepack {

// One file to be packed.
struct SourceItem {
  std::int32_t size = 0;       // measured at collection; when stored, what the file yielded
  std::int32_t offset = 0;     // where its coded data begins, set when stored
  std::uint32_t checksum = 0;  // sum of its stored bytes, set when stored
  std::string path;            // the path the walk formed; the file is opened again by it
  std::string name;            // the part after the last separator: the entry's name
  bool stored = false;         // it got a row in the archive
};

// Made once per folder argument: collect() the folder, then write() the archive. Every
// failure is reported on the console by the operation that meets it.
class ArchiveWriter {
 public:
  ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Finds every file under `folder`, depth first in listing order, passing over names that
  // begin with a dot and everything under them, and records each as a SourceItem. Prints the
  // number of paths found, or that the folder cannot be listed. `skip`, when it names an
  // existing file, is never collected: it is the archive this writer is about to replace.
  void collect(const std::string& folder, const std::string& skip = {});

  // Writes the collected items as a new archive `archiveName`, through a temporary file in
  // the same folder that replaces the target only once it is complete and on the disk. On any
  // failure the temporary file is removed and an earlier file of that name stays untouched.
  void write(const std::string& archiveName);

  // How many threads write() uses; 1 is the plain sequential path. By default, one per
  // processor the process may use.
  void setThreads(int threads) { threads_ = threads; }

  const std::vector<SourceItem>& items() const { return items_; }
  std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t tableOffset() const { return tableOffset_; }

 private:
  enum class Stored { kDone, kLeftOut, kArchiveFailed };

  // One file read and coded ahead by a worker.
  struct Encoded {
    enum Kind { kReady, kOpenFailed, kReadFailed, kLarge };
    Kind kind = kLarge;
    std::vector<std::uint8_t> coded;  // for kReadFailed: what was coded before the error
    std::uint32_t checksum = 0;
    std::int64_t size = 0;
  };

  // Walks `folder`, appending to `paths` every path under it that is not a folder with files,
  // and sets `found` to their number. Returns false when `folder` cannot be listed.
  bool listFiles(const std::string& folder, std::vector<std::string>& paths, int& found);
  void allocateItems(std::size_t n);
  void addItem(const std::string& path, const platform::FileIdentity& skip);
  Stored storeItem(std::size_t index, std::FILE* archive, const std::string& archiveName);
  // Reads and codes the file of item `index` into memory, with `input` as its read buffer.
  Encoded encodeItem(std::size_t index, std::vector<std::uint8_t>& input) const;
  // Appends what encodeItem() made to the archive, as storeItem() would have written it.
  Stored storeEncoded(std::size_t index, Encoded& encoded, std::FILE* archive,
                      const std::string& archiveName);
  // Appends `bytes` coded bytes to the archive, unless that would pass the size limit. Small
  // pieces are gathered in `staged_` first; a large one goes to the stream as it is.
  Stored append(const std::uint8_t* coded, std::size_t bytes, std::FILE* archive,
                const std::string& archiveName);
  // Hands the gathered pieces to the stream.
  Stored writeStaged(std::FILE* archive, const std::string& archiveName);

  std::vector<SourceItem> items_;
  std::int32_t tableOffset_ = 0;
  std::int64_t position_ = 0;  // the archive's byte position while entries are stored
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> coded_;
  std::vector<std::uint8_t> staged_;
  int threads_;
};

}  // namespace datrepack

#endif  // DATREPACK_PACK_ARCHIVE_WRITER_H_
