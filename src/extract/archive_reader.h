// ArchiveReader: unpacks one archive into the current folder.
#ifndef DATREPACK_EXTRACT_ARCHIVE_READER_H_
#define DATREPACK_EXTRACT_ARCHIVE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "bitstream/bit_reader.h"
#include "platform/platform.h"

namespace datrepack {

// One row of an archive's entry table as the reader holds it. The checksum and the reserved
// values are carried, never compared: other tools may define them differently.
struct EntryRecord {
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  std::int32_t size = 0;
  std::int32_t offset = 0;
  std::uint32_t checksum = 0;
  std::string name;  // at most 255 bytes, never with a NUL
};

// Made once per archive argument: open() it while the program folder is current, then
// extractAll() while the archive's own folder is current. Every failure is reported on the
// console by the operation that meets it; the caller goes on the same way regardless.
// Destruction closes the archive and releases the table, in every state.
class ArchiveReader {
 public:
  ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive at `path` (nullptr or empty: "fn NG"), checks its identifier and loads
  // its whole entry table. A table that cannot be read whole from the file is reported and
  // dropped, so that nothing is extracted from it. Call once, on a new reader.
  void open(const char* path);

  // Prints the start message, then for each row a progress line and extractEntry(), then the
  // finish message. With no table, only the two messages.
  void extractAll();

  // Writes the entry at `index` as a file in the current folder under its name. Refuses names
  // that would leave the folder and entries whose data is damaged. The file appears only once
  // it is complete: an earlier file of that name stays intact on any failure, and a link
  // standing at that name is replaced, never written through.
  void extractEntry(int index);

  // How many threads extractAll() uses; 1 is the plain sequential path. By default, one per
  // processor the process may use.
  void setThreads(int threads) { threads_ = threads; }

  std::int32_t count() const { return count_; }
  std::int32_t tableOffset() const { return tableOffset_; }
  const std::vector<EntryRecord>& entries() const { return entries_; }

 private:
  // What became of one entry before its file is put in place.
  struct Outcome {
    enum Kind {
      kWritten,
      kNameRefused,
      kDamaged,
      kOutOfMemory,
      kCreateFailed,
      kWriteFailed,
      kRetry
    };
    Kind kind = kRetry;
    std::string tempPath;  // for kWritten: the complete file, still under its temporary name
  };

  bool loadTable();
  // Checks, decodes and writes entry `index` through `bits` into a temporary file. Safe to run
  // on several threads at once, each with its own `bits` on its own stream.
  Outcome produce(BitReader& bits, int index) const;
  // Reports an outcome, or moves its file over the entry's name.
  void finish(int index, const Outcome& outcome);
  void extractInParallel(int threads);

  platform::File file_;
  std::unique_ptr<BitReader> bits_;
  std::string path_;
  std::int32_t count_ = 0;
  std::int32_t tableOffset_ = 0;
  std::vector<EntryRecord> entries_;
  std::int64_t fileSize_ = 0;
  std::string absolutePath_;  // reaches the archive from any current folder, for the workers
  int threads_;
};

// True iff `name` stays inside the folder it is written into: it does not begin with a slash
// or a backslash, holds no colon, and no component between separators is ".." or a name the
// system reserves (device names on Windows).
bool isSafeEntryName(const std::string& name);

}  // namespace datrepack

#endif  // DATREPACK_EXTRACT_ARCHIVE_READER_H_
