// ArchiveUpdate: where every byte of the data area goes, and where an offset went.

#include <algorithm>
#include <span>
#include <vector>

#include "archive/archive_format.h"
#include "update/archive_update.h"
#include "update/update_parts.h"

namespace datrepack {
namespace {

using Kind = Outcome::Kind;

}  // namespace

// Adjacent ranges are joined, so gaps and kept spans that touch become one copy: [13, 40) followed
// by [40, 60) is a single piece of 47 bytes from 13. A cut or coding piece in between prevents
// this, because other bytes then stand there in the output. Empty or reversed ranges add nothing.
void ArchiveUpdate::addCopy(std::vector<Piece>& pieces, std::int64_t from, std::int64_t end) {
  if (end <= from) return;
  if (!pieces.empty() && pieces.back().type == Piece::kCopy &&
      pieces.back().from + pieces.back().bytes == from) {
    pieces.back().bytes += end - from;
    return;
  }
  Piece piece;
  piece.from = from;
  piece.bytes = end - from;
  pieces.push_back(piece);
}

void ArchiveUpdate::addCode(std::vector<Piece>& pieces, std::int32_t row, bool oldBytesStay) {
  Piece piece;
  piece.type = Piece::kCode;
  piece.row = row;
  piece.oldBytesStay = oldBytesStay;
  pieces.push_back(piece);
}

std::vector<ArchiveUpdate::Piece> ArchiveUpdate::layout() const {
  std::vector<Piece> pieces;
  std::vector<bool> inArea(rows_.size(), false);
  layoutArea(areaSpans(inArea), pieces);
  layoutOutside(inArea, pieces);
  return pieces;
}

// A row counts only when its whole span lies between the header and the table; one that reaches
// into either is left to layoutOutside(). The order by start is what layoutArea() needs to find
// overlaps in one pass, and the row number settles ties.
std::vector<ArchiveUpdate::Span> ArchiveUpdate::areaSpans(std::vector<bool>& inArea) const {
  const std::int64_t end = dataEnd();
  std::vector<Span> spans;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const std::int64_t from = original_[row].offset;
    if (rows_[row].damaged || rows_[row].span == 0) continue;
    if (from < format::kDataStart || from + rows_[row].span > end) continue;
    spans.push_back({from, from + rows_[row].span, static_cast<std::int32_t>(row)});
    inArea[row] = true;
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.from != b.from ? a.from < b.from : a.row < b.row;
  });
  return spans;
}

void ArchiveUpdate::layoutArea(const std::vector<Span>& spans, std::vector<Piece>& pieces) const {
  auto replaced = [&](const Span& span) {
    return rows_[static_cast<std::size_t>(span.row)].fate == Kind::kReplaced;
  };
  // Spans that overlap form one group, whose bytes are cut only when none of its rows stays.
  std::int64_t at = format::kDataStart;
  for (std::size_t first = 0; first < spans.size();) {
    std::size_t last = first + 1;
    std::int64_t groupEnd = spans[first].end;
    // The test is strict, so spans that merely touch stay apart. With [13, 40), [30, 60) and [60,
    // 70), the first two form a group ending at 60 and the third begins its own.
    while (last < spans.size() && spans[last].from < groupEnd) {
      groupEnd = std::max(groupEnd, spans[last++].end);
    }
    const auto group = std::span(spans).subspan(first, last - first);
    addCopy(pieces, at, spans[first].from);
    // The cut comes before the codings, so that writePieces() records as its target the position
    // where the new bytes begin. The old bytes are then gone from the output, hence false: a file
    // that fails later has them copied back.
    if (std::all_of(group.begin(), group.end(), replaced)) {
      Piece cut;
      cut.type = Piece::kCut;
      cut.from = spans[first].from;
      cut.bytes = groupEnd - spans[first].from;
      pieces.push_back(cut);
      for (const Span& span : group) addCode(pieces, span.row, false);
    } else {
      addCopy(pieces, spans[first].from, groupEnd);
      for (const Span& span : group) {
        if (replaced(span)) addCode(pieces, span.row, true);
      }
    }
    at = groupEnd;
    first = last;
  }
  addCopy(pieces, at, dataEnd());
}

void ArchiveUpdate::layoutOutside(const std::vector<bool>& inArea,
                                  std::vector<Piece>& pieces) const {
  // Kept rows whose bytes lie where the header or the table is rewritten move here whole.
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const RowPlan& plan = rows_[row];
    if (inArea[row] || plan.damaged || plan.span == 0 || plan.fate == Kind::kReplaced) continue;
    Piece piece;
    piece.type = Piece::kCopyRow;
    piece.row = static_cast<std::int32_t>(row);
    piece.from = original_[row].offset;
    piece.bytes = plan.span;
    pieces.push_back(piece);
  }
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const RowPlan& plan = rows_[row];
    if (inArea[row] || plan.fate != Kind::kReplaced) continue;
    // A damaged or empty row has no coded bytes to bring back, so its offset is simply mapped if
    // its file fails. Any other row here had bytes in the rewritten header or table, which must be
    // copied.
    addCode(pieces, static_cast<std::int32_t>(row), plan.damaged || plan.span == 0);
  }
  for (std::size_t k = 0; k < added_.size(); ++k) {
    Piece piece;
    piece.type = Piece::kCode;
    piece.added = static_cast<std::int32_t>(k);
    pieces.push_back(piece);
  }
}

// A table offset below the end of the header gives an empty data area, not a negative one.
std::int64_t ArchiveUpdate::dataEnd() const {
  return std::max<std::int64_t>(format::kDataStart, tableOffset_);
}

// Needs moved_ complete and ascending, as writePieces() leaves it. With [13, 40) copied to 13,
// [40, 60) cut at 40 and [60, 100) copied to 45, offset 70 becomes 55 and offset 50 becomes 40. No
// position inside a cut survives, so all of its offsets go to its start.
std::int64_t ArchiveUpdate::mapOffset(std::int64_t offset) const {
  if (offset < format::kDataStart || offset >= dataEnd()) return offset;
  auto moved = std::upper_bound(moved_.begin(), moved_.end(), offset,
                                [](std::int64_t value, const Moved& m) { return value < m.from; });
  if (moved == moved_.begin()) return offset;
  --moved;
  if (offset >= moved->end) return offset;
  return moved->cut ? moved->to : moved->to + (offset - moved->from);
}

}  // namespace datrepack
