/*
 * Carries out the pieces that layout() planned, in their order, and then writes the table that
 * describes them. The output position at the start of a piece decides the new offsets: rows that
 * are coded or moved get theirs at once, while the others are mapped through moved_ when the table
 * is written, which must therefore come last. Workers may code files into memory ahead of time,
 * but only the calling thread touches the output and the rows. A file that cannot be read costs
 * only its own row or addition, whereas a false return ends the whole archive.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "archive/entry_table.h"
#include "bitstream/bit_writer.h"
#include "common/ordered_work.h"
#include "update/archive_update.h"
#include "update/update_parts.h"

namespace datrepack {
namespace update {

// The running size is also the next read offset. Only a short read ends the loop, so a file of
// exactly 131072 bytes takes two full reads and a third that gives nothing. Bytes that arrive
// along with a read failure are still coded and counted, so callers must look at readFailed before
// they use the result.
CodedFile codeFile(const platform::Source& source, EntryCoder& coder,
                   std::vector<std::uint8_t>& input, CodedSink& sink) {
  CodedFile coded;
  if (input.size() < kPieceBytes) input.resize(kPieceBytes);
  for (;;) {
    const std::size_t got = source.readAt(coded.size, input.data(), kPieceBytes, &coded.readFailed);
    if (got > 0 && !coder.code(input.data(), got, sink, coded.checksum)) {
      coded.stopped = true;
      return coded;
    }
    coded.size += static_cast<std::int64_t>(got);
    if (got < kPieceBytes || coded.readFailed) break;
  }
  coded.stopped = !coder.finish(sink, coded.checksum);
  return coded;
}

}  // namespace update

namespace {

using Kind = Outcome::Kind;
using update::CodedFile;
using update::codeFile;
using update::kAheadFileBytes;
using update::kCoderSlack;
using update::kInFlightBudget;

// Coded bytes appended to the output as the coder commits them.
class OutputSink final : public CodedSink {
 public:
  using Append = std::function<bool(const std::uint8_t*, std::size_t)>;
  OutputSink(std::vector<std::uint8_t>& room, Append append)
      : room_(room), append_(std::move(append)) {}
  // Each call hands out the start of the same buffer, and growing it may move it. Bytes must be
  // committed before the next call, and an earlier pointer must not be used after it.
  std::uint8_t* room(std::size_t size) override {
    if (room_.size() < size) room_.resize(size);
    return room_.data();
  }
  bool commit(std::size_t size) override { return append_(room_.data(), size); }

 private:
  std::vector<std::uint8_t>& room_;
  Append append_;
};

}  // namespace

bool ArchiveUpdate::writePieces(Output& output, const platform::Source& source,
                                const std::vector<Piece>& pieces, const Reporter& report) {
  std::vector<std::size_t> jobs;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].type == Piece::kCode) jobs.push_back(k);
  }
  // The workers' functions hold references to jobs and this coder, so both are declared before
  // `ahead`: locals are destroyed in reverse order, also on an early return.
  std::unique_ptr<EntryCoder> coder = makeCoder_();
  // What the workers use lives longer than they do.
  CodingAhead ahead;
  if (threads_ > 1 && jobs.size() > 1) startCoding(pieces, jobs, *coder, ahead);
  moved_.clear();
  assigned_.assign(rows_.size(), false);
  std::vector<std::uint8_t> input;
  std::size_t job = 0;
  for (const Piece& piece : pieces) {
    switch (piece.type) {
      case Piece::kCopy:
        // The position is taken before the copy advances it. Copies and cuts arrive in ascending
        // archive order, which keeps moved_ fit for the binary search in mapOffset().
        moved_.push_back({piece.from, piece.from + piece.bytes, output.position(), false});
        if (!output.copy(source, piece.from, piece.bytes, path_)) return false;
        break;
      case Piece::kCut:
        moved_.push_back({piece.from, piece.from + piece.bytes, output.position(), true});
        break;
      case Piece::kCopyRow:
        entries_[static_cast<std::size_t>(piece.row)].offset =
            static_cast<std::int32_t>(output.position());
        assigned_[static_cast<std::size_t>(piece.row)] = true;
        if (!output.copy(source, piece.from, piece.bytes, path_)) return false;
        break;
      case Piece::kCode: {
        // Results are taken by their place in `jobs`, so the counter must advance for every coding
        // piece, failed ones included. Without workers the default Coded is kLarge, which makes
        // storeCoded() stream the file here.
        Coded coded = ahead.work ? ahead.work->take(job) : Coded{};
        ++job;
        if (!storeCoded(output, source, piece, coded, input, *coder, report)) return false;
        break;
      }
    }
  }
  return true;
}

// This is the size measured earlier, not the current one. It serves to choose a path and reserve
// memory, while the row's final size comes from what was really read.
std::int64_t ArchiveUpdate::fileSize(const Piece& piece) const {
  return piece.row >= 0 ? rows_[static_cast<std::size_t>(piece.row)].size
                        : added_[static_cast<std::size_t>(piece.added)].item.row.size;
}

void ArchiveUpdate::startCoding(const std::vector<Piece>& pieces,
                                const std::vector<std::size_t>& jobs, const EntryCoder& coder,
                                CodingAhead& ahead) const {
  ahead.inputs.resize(static_cast<std::size_t>(threads_));
  ahead.coders.resize(static_cast<std::size_t>(threads_));
  ahead.work.emplace(
      threads_, jobs.size(),
      [this, &pieces, &jobs, &ahead](int worker, std::size_t job) {
        const Piece& piece = pieces[jobs[job]];
        if (fileSize(piece) > kAheadFileBytes) return Coded{};  // streamed in its turn
        auto& own = ahead.coders[static_cast<std::size_t>(worker)];
        // Coders and input buffers are kept per worker and reused between jobs. makeCoder_ is
        // called on the workers themselves, so it must bear calls from several threads at once.
        if (own == nullptr) own = makeCoder_();
        return codeAhead(piece, ahead.inputs[static_cast<std::size_t>(worker)], *own);
      },
      [this, &pieces, &jobs, &coder](std::size_t job) {
        const std::int64_t size = fileSize(pieces[jobs[job]]);
        // A streamed file holds no coded bytes in memory and so takes nothing from the budget. A
        // file of exactly 32 MiB is still coded ahead; one byte more and it is streamed.
        return size > kAheadFileBytes ? 0 : static_cast<std::uint64_t>(coder.codedBound(size));
      },
      kInFlightBudget);
}

ArchiveUpdate::Coded ArchiveUpdate::codeAhead(const Piece& piece, std::vector<std::uint8_t>& input,
                                              EntryCoder& coder) const {
  Coded coded;
  const platform::Source source = openFile(piece);
  if (!source.isOpen()) {
    coded.type = Coded::kOpenFailed;
    coded.error = source.error();
    return coded;
  }
  coded.bytes.reserve(static_cast<std::size_t>(coder.codedBound(fileSize(piece))) + kCoderSlack);
  // A file that grew far beyond its measured size is left to the streaming path.
  VectorSink sink(coded.bytes, static_cast<std::size_t>(2 * kAheadFileBytes));
  const CodedFile result = codeFile(source, coder, input, sink);
  // The partial bytes are dropped and the default kLarge is returned, so the main thread codes the
  // file again from its beginning.
  if (result.stopped) return Coded{};
  coded.type = result.readFailed ? Coded::kReadFailed : Coded::kReady;
  coded.checksum = result.checksum;
  coded.size = result.size;
  return coded;
}

platform::Source ArchiveUpdate::openFile(const Piece& piece) const {
  // Whatever stands there by now is read only when it is a plain file.
  if (piece.row >= 0) {
    return platform::Source(folder_, rows_[static_cast<std::size_t>(piece.row)].systemName, nullptr,
                            true);
  }
  const SourceItem& item = added_[static_cast<std::size_t>(piece.added)].item;
  return platform::Source(*item.folder, item.path, nullptr, true);
}

bool ArchiveUpdate::storeCoded(Output& output, const platform::Source& archive, const Piece& piece,
                               Coded& coded, std::vector<std::uint8_t>& input, EntryCoder& coder,
                               const Reporter& report) {
  const std::int64_t offset = output.position();
  if (coded.type == Coded::kLarge) {
    if (!streamCoded(output, piece, coded, input, coder)) return false;
  } else if (coded.type == Coded::kReady) {
    if (!output.append(coded.bytes.data(), coded.bytes.size())) return false;
  }
  // streamCoded() has changed the type by now, so this one test covers failures of both paths.
  if (coded.type != Coded::kReady) return keepUncoded(output, archive, piece, coded, report);
  EntryRecord entry;
  // Starting from the row's present record keeps the fields that are not set below.
  if (piece.row >= 0) entry = entries_[static_cast<std::size_t>(piece.row)];
  entry.offset = static_cast<std::int32_t>(offset);
  entry.size = static_cast<std::int32_t>(coded.size);
  entry.checksum = coded.checksum;
  if (piece.row >= 0) {
    entries_[static_cast<std::size_t>(piece.row)] = entry;
    assigned_[static_cast<std::size_t>(piece.row)] = true;
    return true;
  }
  const SourceItem& item = added_[static_cast<std::size_t>(piece.added)].item;
  // Names and records grow together, and only after the file is stored. A failed addition thus
  // leaves no hole: after 10 original rows, the first file that succeeds is row 10.
  names_.push_back(item.name);
  entries_.push_back(entry);
  ++summary_.added;
  Outcome added = Outcome::ofIndex(Kind::kAdded, static_cast<std::int64_t>(entries_.size()) - 1);
  added.path = item.path;
  report(added);
  return true;
}

// True means only that the output can go on; whether the file was coded is told by coded.type.
// False is kept for a refusing sink.
bool ArchiveUpdate::streamCoded(Output& output, const Piece& piece, Coded& coded,
                                std::vector<std::uint8_t>& input, EntryCoder& coder) {
  const platform::Source source = openFile(piece);
  if (!source.isOpen()) {
    coded.type = Coded::kOpenFailed;
    coded.error = source.error();
    return true;
  }
  std::vector<std::uint8_t> room;
  OutputSink sink(room, [&output](const std::uint8_t* data, std::size_t size) {
    return output.append(data, size);
  });
  const CodedFile result = codeFile(source, coder, input, sink);
  if (result.stopped) return false;
  // After a failed read the bytes already written stay as an unused gap.
  coded.type = result.readFailed ? Coded::kReadFailed : Coded::kReady;
  coded.checksum = result.checksum;
  coded.size = result.size;
  return true;
}

bool ArchiveUpdate::keepUncoded(Output& output, const platform::Source& archive, const Piece& piece,
                                const Coded& coded, const Reporter& report) {
  if (piece.row < 0) {
    ++summary_.notAdded;
    report(Outcome::ofPath(Kind::kOpenFailed,
                           added_[static_cast<std::size_t>(piece.added)].item.path, coded.error));
    return true;
  }
  // The row stays as it was: its old bytes where they still are, or copied here.
  const auto row = static_cast<std::size_t>(piece.row);
  // The row was already counted as replaced, so it moves from one count to the other and the total
  // stays equal to the number of rows.
  --summary_.replaced;
  ++summary_.unreadable;
  report(Outcome::ofIndex(Kind::kOpenFailed, piece.row, coded.error));
  // The offset stays unassigned here, and writeTable() maps it like that of any kept row.
  if (piece.oldBytesStay) return true;
  // The position is read anew because a broken stream may have advanced it: if 4096 bytes were
  // written from 1000 on, the old bytes go to 5096.
  entries_[row].offset = static_cast<std::int32_t>(output.position());
  assigned_[row] = true;
  return output.copy(archive, original_[row].offset, rows_[row].span, path_);
}

bool ArchiveUpdate::writeTable(Output& output, const platform::Source& archive) {
  // Rows whose bytes stayed in the data area follow them there.
  newTableOffset_ = output.position();
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (assigned_[row]) continue;
    const std::int64_t offset = original_[row].offset;
    // An offset equal to the end of the data area lies in no moved range, so it is tied to the
    // table instead: with the table going from 500 to 620, an empty entry at 500 gets 620.
    entries_[row].offset =
        static_cast<std::int32_t>(offset == dataEnd() ? newTableOffset_ : mapOffset(offset));
  }
  std::vector<std::uint8_t> table;
  BitWriter bits(table);
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    table::writeRow(bits, entries_[row], names_[row]);
  }
  bits.flush();
  if (!output.append(table.data(), table.size())) return false;
  // What followed the table stays after it.
  const std::int64_t trailer = std::max(tableEnd_, dataEnd());
  return trailer >= fileSize_ || output.copy(archive, trailer, fileSize_ - trailer, path_);
}

}  // namespace datrepack
