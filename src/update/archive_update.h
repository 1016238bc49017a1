// ArchiveUpdate: rewrites an archive from a folder of its files, changing only what changed.
//
// Every row of the archive, in its order, is compared with the folder's file of its name (the
// system name naming::systemNameFor gives, as extraction writes it):
//   - the file holds exactly the entry's bytes: the row stays as it was (name bytes, reserved
//     values, checksum, size) and its coded bytes are copied unchanged, never re-coded;
//   - the file differs, or the entry is damaged: the file is coded anew; the row keeps its name
//     bytes and reserved values and takes the new size, offset and checksum;
//   - there is no such file: the row and its coded bytes stay as they were (a damaged entry is
//     then reported and kept).
// Rows that share a name are each compared with the one file of that name. Files of the folder
// that no row names are appended as new rows, in collection order, when asked; otherwise they
// are reported and left out.
//
// Layout of the result. When no row is replaced and nothing is added, the result is the
// archive's bytes exactly, whatever their layout. Otherwise the archive keeps its shape:
//   - the data area (offset 13 to the table) keeps its bytes in their order, gaps included;
//     a replaced entry's coded bytes are cut out and its new ones put in their place, so that
//     the bytes before it stay where they were and those after it move as one block;
//   - coded bytes that several rows share (rows whose data overlaps) are cut only when every
//     one of those rows is replaced; otherwise they stay, and the new bytes of the replaced
//     rows follow them;
//   - after the data area, in this order: the coded bytes of kept rows that lay outside it
//     (in the header or the table, which are rewritten), the new bytes of replaced rows that
//     had none of their own in it (empty or damaged entries), then the files added;
//   - then the table, every row re-coded in the original row order, the added rows after
//     them; then the bytes that followed the original table, as they were;
//   - the header keeps its 13 bytes when the count and the table's offset stay the same;
//     otherwise it is written as a new archive's: the identifier, the two fields, zero bits.
// The checksum of a kept row is carried as it was, never recomputed.
#ifndef DATREPACK_UPDATE_ARCHIVE_UPDATE_H_
#define DATREPACK_UPDATE_ARCHIVE_UPDATE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/entry_coding.h"
#include "common/outcome.h"
#include "extract/archive_reader.h"
#include "pack/archive_writer.h"
#include "platform/platform.h"

namespace datrepack {

// What one update did. The rows of the new archive are kept() + replaced + damaged + added.
struct UpdateSummary {
  std::int64_t unchanged = 0;     // rows whose file equals the entry
  std::int64_t noFile = 0;        // rows with no file of their name
  std::int64_t unreadable = 0;    // rows whose file could not be read or is too large
  std::int64_t replaced = 0;      // rows coded anew from their file
  std::int64_t damaged = 0;       // damaged rows with no file, kept as they were
  std::int64_t added = 0;         // files added as new rows
  std::int64_t notInArchive = 0;  // files that no row names, left out
  std::int64_t notAdded = 0;      // files to add that could not be read or have no entry name
  // Rows that stay as they were, damaged ones aside.
  std::int64_t kept() const { return unchanged + noFile + unreadable; }
};

// Made once per update: open() the archive, then write() the result.
class ArchiveUpdate {
 public:
  ArchiveUpdate();
  ~ArchiveUpdate();
  ArchiveUpdate(const ArchiveUpdate&) = delete;
  ArchiveUpdate& operator=(const ArchiveUpdate&) = delete;

  // With `add`, files of the folder that no row names become new rows.
  void setAdd(bool add) { add_ = add; }
  // Leaves out what `excluded` takes: a row whose name it takes (given with no path) stays as
  // it was, its file not even opened (kNoFile); a file of the folder that it takes by its entry
  // name or its path is neither added nor reported.
  void setExclude(std::function<bool(std::string_view name, std::string_view path)> excluded) {
    excluded_ = std::move(excluded);
  }
  // With `keep`, added files take their paths below the folder as names, joined with '\\'
  // (ArchiveWriter::setKeepFolders); otherwise their bare names.
  void setKeepFolders(bool keep) { keepFolders_ = keep; }
  // How many threads compare and code; 1 is the plain sequential path. By default, one per
  // processor the process may use.
  void setThreads(int threads) { threads_ = threads; }
  // How changed and added files are coded: a fresh coder for each thread that codes. By
  // default literal codes.
  void setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder);

  // Opens the archive at `path`, taken from `base` when relative, as ArchiveReader::open()
  // does, with its outcomes. Call once.
  Outcome open(const platform::Folder& base, const std::string& path);

  // Compares every row with `folder`'s files and writes the result at `target` (taken from
  // `base` when relative; it may be the archive itself) through a temporary file beside it,
  // which replaces the target only once it is complete and on the disk. Reports, in row
  // order, kBegin for each row and then one of kUnchanged, kNoFile, kReplaced, kDamaged (no
  // file: kept), kOpenFailed or kSizeLimit (its file cannot be read or is too large: kept);
  // then per file that no row names kNotInArchive (with its path), or with setAdd() kAdded
  // (its row and path) once it is stored, or kOpenFailed (its path). A replaced row whose file
  // can no longer be read when it is coded gets kOpenFailed then and stays as it was. Returns
  // kDone, or kListFailed for a folder that cannot be listed, or for the target kCreateFailed,
  // kWriteFailed, kSizeLimit or kOutOfMemory: then the target stays untouched. The archive is
  // read until the end and is closed before the target is replaced.
  Outcome write(const platform::Folder& base, const std::string& folder, const std::string& target,
                const Reporter& report);

  // The rows: after open() the archive's; after write() the new archive's, added rows last.
  const std::vector<EntryRecord>& entries() const { return entries_; }
  // The name of row `row` of entries().
  const std::string& name(std::size_t row) const { return names_[row]; }
  const UpdateSummary& summary() const { return summary_; }

 private:
  struct RowPlan;
  struct AddedFile;
  struct Piece;
  struct Moved;
  struct Span;
  struct Coded;
  class Output;
  struct CodingAhead;

  // Compares row `row` with its file through `bits` and `buffer`, a worker's own.
  RowPlan examineRow(BitReader& bits, std::vector<std::uint8_t>& buffer, std::int32_t row) const;
  // The file of the row named `name`, when it has a plain one (its name, identity and size set
  // in `plan`); `unreadable` is set for one that cannot be read: a device, a pipe, or a file
  // that cannot be opened.
  std::optional<platform::Source> openRowFile(const std::string& name, RowPlan& plan,
                                              bool& unreadable) const;
  // Examines every row, on the workers, and reports each in row order.
  void examineRows(const Reporter& report);
  // Rows compared with one file (one name twice, or names that the file system takes for one):
  // when the file holds the bytes of any of them, every one stays as it was; otherwise only
  // the last in table order is replaced, and marked to be reported.
  void settleSharedFiles();
  // Sorts the collected files (and those collection refused, each with the number of files
  // collected before it) into named by a row, to add, and left out.
  void planAdded(const ArchiveWriter& collected,
                 const std::vector<std::pair<Outcome, std::size_t>>& refused,
                 const platform::Folder& base, const std::string& folder,
                 const platform::FileIdentity& target, const Reporter& report);
  // The data area and what follows it up to the table, in output order.
  std::vector<Piece> layout() const;
  // The rows whose coded bytes lie in the data area, by where they begin; each is marked in
  // `inArea`.
  std::vector<Span> areaSpans(std::vector<bool>& inArea) const;
  // The data area's pieces: its bytes copied or cut around the spans of replaced rows.
  void layoutArea(const std::vector<Span>& spans, std::vector<Piece>& pieces) const;
  // After the data area: kept rows whose bytes lay outside it, replaced rows that had none in
  // it, and the added files.
  void layoutOutside(const std::vector<bool>& inArea, std::vector<Piece>& pieces) const;
  // Appends a copy of the archive's bytes `from` to `end`, joined to a copy that ends there.
  static void addCopy(std::vector<Piece>& pieces, std::int64_t from, std::int64_t end);
  // Appends the coding of row `row`'s file.
  static void addCode(std::vector<Piece>& pieces, std::int32_t row, bool oldBytesStay);
  Outcome writeArchive(const platform::Folder& folder, const std::string& name,
                       const std::string& target, bool changed, const Reporter& report);
  // The header, the data area, the table and what followed it, for an archive that changes.
  Outcome writeChanged(Output& output, platform::TempFile& file, const platform::Source& archive,
                       const std::string& target, const Reporter& report);
  bool writePieces(Output& output, const platform::Source& archive,
                   const std::vector<Piece>& pieces, const Reporter& report);
  bool writeTable(Output& output, const platform::Source& archive);
  platform::Source openFile(const Piece& piece) const;
  // Codes a piece's file into memory (a worker's part).
  Coded codeAhead(const Piece& piece, std::vector<std::uint8_t>& input, EntryCoder& coder) const;
  // Puts what codeAhead() made, or the file streamed now, into the output, and sets its row.
  bool storeCoded(Output& output, const platform::Source& archive, const Piece& piece, Coded& coded,
                  std::vector<std::uint8_t>& input, EntryCoder& coder, const Reporter& report);
  // Codes a piece's file straight into the output now, its outcome in `coded`; false when the
  // archive failed.
  bool streamCoded(Output& output, const Piece& piece, Coded& coded,
                   std::vector<std::uint8_t>& input, EntryCoder& coder);
  // A piece whose file could not be coded: an added file is left out, a row stays as it was.
  bool keepUncoded(Output& output, const platform::Source& archive, const Piece& piece,
                   const Coded& coded, const Reporter& report);
  // Starts the workers that code the pieces `jobs` ahead, `coder` telling their bounds.
  void startCoding(const std::vector<Piece>& pieces, const std::vector<std::size_t>& jobs,
                   const EntryCoder& coder, CodingAhead& ahead) const;
  // The size of a piece's file when it was examined.
  std::int64_t fileSize(const Piece& piece) const;
  // Where the byte at `offset` of the data area went; any other offset stays.
  std::int64_t mapOffset(std::int64_t offset) const;
  std::int64_t dataEnd() const;

  std::unique_ptr<ArchiveReader> reader_;
  std::string path_;
  platform::FileIdentity identity_;
  std::int64_t originalCount_ = 0;
  std::int64_t tableOffset_ = 0;
  std::int64_t tableEnd_ = 0;
  std::int64_t fileSize_ = 0;
  std::int64_t newTableOffset_ = 0;
  platform::Folder folder_;
  std::vector<EntryRecord> original_;
  std::vector<EntryRecord> entries_;
  std::vector<std::string> names_;  // of entries_, row by row
  std::vector<RowPlan> rows_;
  std::vector<AddedFile> added_;
  std::vector<Moved> moved_;    // where the ranges of the data area went, in their order
  std::vector<bool> assigned_;  // rows whose new offset is set
  UpdateSummary summary_;
  std::function<std::unique_ptr<EntryCoder>()> makeCoder_;
  std::function<bool(std::string_view, std::string_view)> excluded_;
  int threads_;
  bool add_ = false;
  bool keepFolders_ = false;
};

}  // namespace datrepack

#endif  // DATREPACK_UPDATE_ARCHIVE_UPDATE_H_
