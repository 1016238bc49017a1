#include "update/archive_update.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "archive/archive_format.h"
#include "archive/entry_table.h"
#include "bitstream/bit_writer.h"
#include "common/ordered_work.h"
#include "naming/name_policy.h"
#include "pack/archive_writer.h"
#include "text/components.h"

namespace datrepack {
namespace {

using Kind = Outcome::Kind;

// Files are read, compared and coded in pieces of this many bytes, a multiple of 8 so that
// every piece but an entry's last ends on a byte boundary.
constexpr std::size_t kPieceBytes = 64 * 1024;
// What a coder may commit beyond its bound for a piece: bits it held back from earlier ones.
constexpr std::size_t kCoderSlack = 64;
// Files up to this size are coded ahead by the workers; larger ones are streamed by the main
// thread in their turn, so that no file is held in memory whole.
constexpr std::int64_t kAheadFileBytes = 32 << 20;
// Coded data in flight: files coded ahead and not yet written.
constexpr std::uint64_t kInFlightBudget = 64ull << 20;
// Bytes copied from the archive at a time, and pieces smaller than kDirectBytes gathered up to
// kStagedBytes before they are written.
constexpr std::size_t kCopyBytes = 1 << 20;
constexpr std::size_t kDirectBytes = 64 << 10;
constexpr std::size_t kStagedBytes = 1 << 20;

using IdentityKey = std::pair<std::uint64_t, std::uint64_t>;
IdentityKey keyOf(const platform::FileIdentity& identity) {
  return {identity.device, identity.node};
}

// What coding one file gave.
struct CodedFile {
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
  bool readFailed = false;  // reading broke off
  bool stopped = false;     // the sink refused
};

// Reads `source` in pieces to its end and codes each into `sink`: the file gives the bytes it
// has now, whatever it held when it was compared.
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

}  // namespace

// What comparing one row with its file found.
struct ArchiveUpdate::RowPlan {
  Kind fate = Kind::kNoFile;  // kUnchanged, kNoFile, kReplaced, kDamaged, kOpenFailed, kSizeLimit
  bool damaged = false;
  std::int64_t span = 0;   // the coded bytes its data spans from its offset, when not damaged
  std::int64_t size = 0;   // its file's size when it was compared
  std::string systemName;  // its file's name in the folder
  platform::FileIdentity identity;  // its file's, when there is one
  int error = 0;
};

// A file that no row names, to be added.
struct ArchiveUpdate::AddedFile {
  SourceItem item;
};

// One step of writing the data area and what follows it, in output order.
struct ArchiveUpdate::Piece {
  enum Type {
    kCopy,     // the archive's bytes [from, from + bytes), where they map to
    kCut,      // the archive's bytes [from, from + bytes) are left out here
    kCopyRow,  // row `row`'s coded bytes [from, from + bytes), which move here
    kCode,     // the file of row `row`, or of added file `added`, coded here
  };
  Type type = kCopy;
  std::int64_t from = 0;
  std::int64_t bytes = 0;
  std::int32_t row = -1;
  std::int32_t added = -1;
  // kCode of a row: when its file fails, its old bytes are still in the output (its offset is
  // mapped), or must be copied here.
  bool oldBytesStay = true;
};

// Where a range of the data area went: copied to `to` on, or cut (`to` being where the bytes
// that replace it begin).
struct ArchiveUpdate::Moved {
  std::int64_t from = 0;
  std::int64_t end = 0;
  std::int64_t to = 0;
  bool cut = false;
};

// What coding a file ahead gave.
struct ArchiveUpdate::Coded {
  enum Type { kReady, kOpenFailed, kReadFailed, kLarge };
  Type type = kLarge;  // kLarge: left to the main thread
  std::vector<std::uint8_t> bytes;
  std::uint32_t checksum = 0;
  std::int64_t size = 0;
  int error = 0;
};

// The temporary file being written, its position, and what ended it.
class ArchiveUpdate::Output {
 public:
  Output(platform::TempFile& file, std::string target) : file_(file), target_(std::move(target)) {
    staged_.reserve(kStagedBytes);
  }
  std::int64_t position() const { return position_; }
  const Outcome& failure() const { return failure_; }

  // Appends `bytes`, unless the archive would pass the size limit.
  bool append(const std::uint8_t* data, std::size_t bytes) {
    if (position_ + static_cast<std::int64_t>(bytes) > format::kMaxArchiveBytes) {
      failure_ = Outcome::ofPath(Kind::kSizeLimit, target_);
      return false;
    }
    position_ += static_cast<std::int64_t>(bytes);
    if (bytes < kDirectBytes) {
      if (staged_.size() + bytes > kStagedBytes && !flush()) return false;
      staged_.insert(staged_.end(), data, data + bytes);
      return true;
    }
    return flush() && put(data, bytes);
  }
  // Appends `bytes` bytes of `source` from `offset`; a short read ends the archive.
  bool copy(const platform::Source& source, std::int64_t offset, std::int64_t bytes,
            const std::string& sourcePath) {
    if (buffer_.size() < kCopyBytes) buffer_.resize(kCopyBytes);
    for (std::int64_t done = 0; done < bytes;) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(bytes - done, kCopyBytes));
      if (source.readAt(offset + done, buffer_.data(), want) != want) {
        failure_ = Outcome::ofPath(Kind::kOpenFailed, sourcePath);
        return false;
      }
      if (!append(buffer_.data(), want)) return false;
      done += static_cast<std::int64_t>(want);
    }
    return true;
  }
  bool flush() {
    if (staged_.empty()) return true;
    const bool written = put(staged_.data(), staged_.size());
    staged_.clear();
    return written;
  }

 private:
  bool put(const std::uint8_t* data, std::size_t bytes) {
    if (file_.write(data, bytes)) return true;
    failure_ = Outcome::ofPath(Kind::kWriteFailed, target_, file_.error());
    return false;
  }

  platform::TempFile& file_;
  std::string target_;
  std::int64_t position_ = 0;
  std::vector<std::uint8_t> staged_;
  std::vector<std::uint8_t> buffer_;
  Outcome failure_;
};

namespace {

// Coded bytes appended to the output as the coder commits them.
class OutputSink final : public CodedSink {
 public:
  using Append = std::function<bool(const std::uint8_t*, std::size_t)>;
  OutputSink(std::vector<std::uint8_t>& room, Append append)
      : room_(room), append_(std::move(append)) {}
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

ArchiveUpdate::ArchiveUpdate()
    : makeCoder_([] { return std::make_unique<LiteralCoder>(); }),
      threads_(platform::usableProcessors()) {}

ArchiveUpdate::~ArchiveUpdate() = default;

void ArchiveUpdate::setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder) {
  makeCoder_ = std::move(makeCoder);
}

Outcome ArchiveUpdate::open(const platform::Folder& base, const std::string& path) {
  path_ = path;
  reader_ = std::make_unique<ArchiveReader>();
  const Outcome opened = reader_->open(base, path);
  if (opened.kind == Kind::kDone) {
    original_ = reader_->entries();
    entries_ = original_;
    names_.reserve(entries_.size());
    for (std::size_t row = 0; row < entries_.size(); ++row) {
      names_.emplace_back(reader_->name(static_cast<std::int64_t>(row)));
    }
    originalCount_ = reader_->count();
    tableOffset_ = reader_->tableOffset();
    tableEnd_ = reader_->tableEnd();
    fileSize_ = reader_->fileSize();
    identity_ = base.identify(path);
  } else {
    reader_.reset();
  }
  return opened;
}

ArchiveUpdate::RowPlan ArchiveUpdate::examineRow(BitReader& bits, std::vector<std::uint8_t>& buffer,
                                                 std::int32_t row) const {
  const EntryRecord& entry = entries_[static_cast<std::size_t>(row)];
  const std::string& name = names_[static_cast<std::size_t>(row)];
  RowPlan plan;
  // A name that extraction refuses has no file in the folder, as extraction made none.
  std::optional<platform::Source> file;
  platform::FileInfo info;
  bool unreadable = false;
  if (isSafeEntryName(name) && naming::systemNameFor(name, plan.systemName)) {
    // Opened without waiting and taken only when it is a plain file: a FIFO standing there
    // would otherwise wait for a writer for ever.
    platform::Source source(folder_, plan.systemName, &info, true);
    if (source.isOpen()) {
      if (info.identity == identity_) {
        // The archive itself is never taken for a file of its rows.
      } else if (info.plain) {
        file.emplace(std::move(source));
        plan.identity = info.identity;
        plan.size = info.size;
      } else {
        unreadable = true;  // a device or a pipe, never read as a row's file
      }
    } else if (const platform::FileIdentity there = folder_.identify(plan.systemName);
               there.valid && !folder_.isFolder(plan.systemName)) {
      // A FIFO or device, or a file that cannot be opened: reported with the row, which
      // keeps it from being reported again as a file that no row names.
      unreadable = true;
      plan.identity = there;
      plan.error = source.error();
    }
  }
  // The entry is decoded whatever the file: for its span, which the layout needs, and to tell
  // a damaged entry. Its bytes are compared only with a file of its size.
  bool same = file.has_value() && plan.size == entry.size;
  bool readFailed = false;
  std::int64_t at = 0;
  if (buffer.size() < kPieceBytes) buffer.resize(kPieceBytes);
  const Outcome decoded =
      reader_->decodeTo(bits, row, [&](const std::uint8_t* data, std::size_t size) {
        if (!same) return;
        for (std::size_t done = 0; done < size && same;) {
          const std::size_t want = std::min(size - done, kPieceBytes);
          if (file->readAt(at, buffer.data(), want, &readFailed) != want ||
              std::memcmp(buffer.data(), data + done, want) != 0) {
            same = false;
          }
          at += static_cast<std::int64_t>(want);
          done += want;
        }
      });
  plan.damaged = decoded.kind == Kind::kDamaged;
  plan.span = plan.damaged ? 0 : decoded.count;
  if (readFailed || unreadable) {
    plan.fate = Kind::kOpenFailed;
  } else if (!file) {
    plan.fate = plan.damaged ? Kind::kDamaged : Kind::kNoFile;
  } else if (plan.size > format::kMaxArchiveBytes) {
    plan.fate = Kind::kSizeLimit;
  } else {
    plan.fate = same && !plan.damaged ? Kind::kUnchanged : Kind::kReplaced;
  }
  return plan;
}

void ArchiveUpdate::examineRows(const Reporter& report) {
  const std::size_t total = entries_.size();
  rows_.clear();
  rows_.reserve(total);
  std::vector<std::unique_ptr<BitReader>> readers(static_cast<std::size_t>(std::max(threads_, 1)));
  std::vector<std::vector<std::uint8_t>> buffers(readers.size());
  auto examine = [&](int worker, std::size_t row) {
    auto& bits = readers[static_cast<std::size_t>(worker)];
    if (bits == nullptr) bits = reader_->makeBits();
    return examineRow(*bits, buffers[static_cast<std::size_t>(worker)],
                      static_cast<std::int32_t>(row));
  };
  // Each result is small, so every row may be examined ahead.
  std::optional<OrderedWork<RowPlan>> ahead;
  if (threads_ > 1 && total > 1) {
    ahead.emplace(
        threads_, total, examine, [](std::size_t) { return std::uint64_t{0}; }, kInFlightBudget);
  }
  for (std::size_t row = 0; row < total; ++row) {
    const auto index = static_cast<std::int64_t>(row);
    report(Outcome::begin(index, index + 1));
    RowPlan plan = ahead ? ahead->take(row) : examine(0, row);
    switch (plan.fate) {
      case Kind::kUnchanged:
        ++summary_.unchanged;
        break;
      case Kind::kNoFile:
        ++summary_.noFile;
        break;
      case Kind::kReplaced:
        ++summary_.replaced;
        break;
      case Kind::kDamaged:
        ++summary_.damaged;
        break;
      default:
        ++summary_.unreadable;
        break;
    }
    report(Outcome::ofIndex(plan.fate, index, plan.error));
    rows_.push_back(std::move(plan));
  }
}

void ArchiveUpdate::planAdded(const ArchiveWriter& collected,
                              const std::vector<std::pair<Outcome, std::size_t>>& refused,
                              const platform::Folder& base, const platform::FileIdentity& target,
                              const Reporter& report) {
  // A file is named by a row when it is the file that row was compared with, whatever path
  // reached it (a name in another case on Windows, a link).
  std::set<IdentityKey> named;
  for (const RowPlan& plan : rows_) {
    if (plan.identity.valid) named.insert(keyOf(plan.identity));
  }
  auto isNamed = [&](const platform::FileIdentity& identity) {
    return identity.valid && named.count(keyOf(identity)) > 0;
  };
  // The file that the result replaces is left out, and the user hears of it.
  auto isTarget = [&](const platform::FileIdentity& identity, const std::string& path) {
    if (!(identity == target)) return false;
    if (identity.names != 1) report(Outcome::ofPath(Kind::kIsTheArchive, path));
    return true;
  };
  auto leaveOut = [&](const std::string& path) {
    ++summary_.notInArchive;
    report(Outcome::ofPath(Kind::kNotInArchive, path));
  };
  // Refused files are told where collection met them, among the others.
  std::size_t nextRefused = 0;
  auto tellRefused = [&](std::size_t before) {
    for (; nextRefused < refused.size() && refused[nextRefused].second <= before; ++nextRefused) {
      const Outcome& outcome = refused[nextRefused].first;
      if (outcome.kind == Kind::kIsTheArchive) {
        report(outcome);
        continue;
      }
      if (isNamed(base.identify(outcome.path))) continue;
      if (add_ || outcome.kind == Kind::kOpenFailed) {
        // A FIFO, a device or a file that cannot be opened is reported as packing reports it.
        ++summary_.notAdded;
        report(outcome);
      } else {
        leaveOut(outcome.path);
      }
    }
  };
  const std::vector<SourceItem>& items = collected.items();
  for (std::size_t k = 0; k < items.size(); ++k) {
    tellRefused(k);
    const SourceItem& item = items[k];
    const platform::FileIdentity identity = item.folder->identify(item.path);
    if (isNamed(identity) || isTarget(identity, item.path)) continue;
    if (add_) {
      added_.push_back({item});
    } else {
      leaveOut(item.path);
    }
  }
  tellRefused(items.size());
}

std::vector<ArchiveUpdate::Piece> ArchiveUpdate::layout() const {
  std::vector<Piece> pieces;
  auto copy = [&pieces](std::int64_t from, std::int64_t end) {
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
  };
  auto code = [&pieces](std::int32_t row, bool oldBytesStay) {
    Piece piece;
    piece.type = Piece::kCode;
    piece.row = row;
    piece.oldBytesStay = oldBytesStay;
    pieces.push_back(piece);
  };

  const std::int64_t end = dataEnd();
  // The rows whose coded bytes lie in the data area, by where they begin.
  struct Span {
    std::int64_t from, end;
    std::int32_t row;
  };
  std::vector<Span> spans;
  std::vector<bool> inArea(rows_.size(), false);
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

  // Spans that overlap form one group, whose bytes are cut only when none of its rows stays.
  std::int64_t at = format::kDataStart;
  for (std::size_t first = 0; first < spans.size();) {
    std::size_t last = first + 1;
    std::int64_t groupEnd = spans[first].end;
    while (last < spans.size() && spans[last].from < groupEnd) {
      groupEnd = std::max(groupEnd, spans[last++].end);
    }
    std::size_t replaced = 0;
    for (std::size_t k = first; k < last; ++k) {
      if (rows_[static_cast<std::size_t>(spans[k].row)].fate == Kind::kReplaced) ++replaced;
    }
    copy(at, spans[first].from);
    if (replaced == last - first) {
      Piece cut;
      cut.type = Piece::kCut;
      cut.from = spans[first].from;
      cut.bytes = groupEnd - spans[first].from;
      pieces.push_back(cut);
      for (std::size_t k = first; k < last; ++k) code(spans[k].row, false);
    } else {
      copy(spans[first].from, groupEnd);
      for (std::size_t k = first; k < last; ++k) {
        if (rows_[static_cast<std::size_t>(spans[k].row)].fate == Kind::kReplaced) {
          code(spans[k].row, true);
        }
      }
    }
    at = groupEnd;
    first = last;
  }
  copy(at, end);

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
    code(static_cast<std::int32_t>(row), plan.damaged || plan.span == 0);
  }
  for (std::size_t k = 0; k < added_.size(); ++k) {
    Piece piece;
    piece.type = Piece::kCode;
    piece.added = static_cast<std::int32_t>(k);
    pieces.push_back(piece);
  }
  return pieces;
}

std::int64_t ArchiveUpdate::dataEnd() const {
  return std::max<std::int64_t>(format::kDataStart, tableOffset_);
}

std::int64_t ArchiveUpdate::mapOffset(std::int64_t offset) const {
  if (offset < format::kDataStart || offset >= dataEnd()) return offset;
  auto moved = std::upper_bound(moved_.begin(), moved_.end(), offset,
                                [](std::int64_t value, const Moved& m) { return value < m.from; });
  if (moved == moved_.begin()) return offset;
  --moved;
  if (offset >= moved->end) return offset;
  return moved->cut ? moved->to : moved->to + (offset - moved->from);
}

Outcome ArchiveUpdate::write(const platform::Folder& base, const std::string& folder,
                             const std::string& target, const Reporter& report) {
  if (reader_ == nullptr) return Outcome::ofPath(Kind::kOpenFailed, path_);
  summary_ = {};
  // A worker holds the row's file it compares or codes; the update holds the archive, the
  // folders and the temporary file.
  threads_ = platform::threadsForOpenFiles(threads_, 2, 6);
  int error = 0;
  folder_ = platform::Folder::open(base, folder, &error);
  if (!folder_.valid()) return Outcome::ofPath(Kind::kListFailed, folder, error);
  // The temporary file goes beside the target, so that one rename puts it in place.
  const std::size_t separator = text::lastSeparator(target);
  platform::Folder parent;
  if (separator != text::kNoSeparator) {
    parent = platform::Folder::open(base, target.substr(0, separator), &error);
    if (!parent.valid()) return Outcome::ofPath(Kind::kCreateFailed, target, error);
  }
  const platform::Folder& targetFolder = parent.valid() ? parent : base;
  const std::string name(text::lastComponent(target));
  if (name.empty() || targetFolder.isFolder(name)) {
    return Outcome::ofPath(Kind::kCreateFailed, target);
  }
  // A link at the target is replaced, not what it leads to: that file is the folder's as any.
  const platform::FileIdentity targetIdentity = targetFolder.identifyItself(name);
  try {
    // The folder is listed first, so that one that cannot be listed costs no decoding.
    ArchiveWriter collector;
    collector.setKeepFolders(keepFolders_);
    std::vector<std::pair<Outcome, std::size_t>> refused;
    const Outcome collected = collector.collect(
        base, folder,
        [&](const Outcome& outcome) {
          if (outcome.kind == Kind::kSizeLimit || outcome.kind == Kind::kNameRefused ||
              outcome.kind == Kind::kOpenFailed || outcome.kind == Kind::kIsTheArchive) {
            refused.emplace_back(outcome, collector.items().size());
          }
        },
        identity_);
    if (collected.kind != Kind::kDone) return collected;
    examineRows(report);
    planAdded(collector, refused, base, targetIdentity, report);
    const bool changed = summary_.replaced > 0 || !added_.empty();
    // Nothing to change in the archive itself: it stays, not even rewritten.
    if (!changed && targetIdentity == identity_) return Outcome::ofPath(Kind::kDone, target);
    return writeArchive(targetFolder, name, target, changed, report);
  } catch (const std::bad_alloc&) {
    return Outcome::ofPath(Kind::kOutOfMemory, target);
  }
}

Outcome ArchiveUpdate::writeArchive(const platform::Folder& folder, const std::string& name,
                                    const std::string& target, bool changed,
                                    const Reporter& report) {
  // Whatever goes wrong from here on, the temporary file goes and the target stays as it was.
  platform::TempFile file(folder);
  if (!file.isOpen()) return Outcome::ofPath(Kind::kCreateFailed, target, file.error());
  Output output(file, target);
  {
    const std::shared_ptr<const platform::Source> source = reader_->source();
    const Outcome written =
        changed ? writeChanged(output, file, *source, target, report)
                : (output.copy(*source, 0, fileSize_, path_) ? Outcome::ofPath(Kind::kDone, target)
                                                             : output.failure());
    if (written.kind != Kind::kDone) return written;
  }
  if (!output.flush()) return output.failure();
  // The archive is closed before its name may be taken by the new one.
  reader_.reset();
  switch (file.commit(name, true)) {
    case platform::TempFile::Commit::kDone:
      return Outcome::ofPath(Kind::kDone, target);
    case platform::TempFile::Commit::kWriteFailed:
      return Outcome::ofPath(Kind::kWriteFailed, target, file.error());
    case platform::TempFile::Commit::kReplaceFailed:
      break;
  }
  return Outcome::ofPath(Kind::kCreateFailed, target, file.error());
}

Outcome ArchiveUpdate::writeChanged(Output& output, platform::TempFile& file,
                                    const platform::Source& source, const std::string& target,
                                    const Reporter& report) {
  // The header as it was, rewritten at the end if its fields change.
  std::uint8_t header[format::kDataStart] = {};
  const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(fileSize_, sizeof header));
  if (source.readAt(0, header, kept) != kept) return Outcome::ofPath(Kind::kOpenFailed, path_);
  if (!output.append(header, sizeof header)) return output.failure();
  if (!writePieces(output, source, layout(), report)) return output.failure();
  report(Outcome::ofStep(Kind::kTableBegins));
  if (!writeTable(output, source) || !output.flush()) return output.failure();
  if (static_cast<std::int64_t>(entries_.size()) != originalCount_ ||
      newTableOffset_ != tableOffset_ || fileSize_ < format::kDataStart) {
    const auto fresh = table::encodeHeader(
        {static_cast<std::int32_t>(entries_.size()), static_cast<std::int32_t>(newTableOffset_)});
    if (!file.writeAt(0, fresh.data(), fresh.size())) {
      return Outcome::ofPath(Kind::kWriteFailed, target, file.error());
    }
  }
  return Outcome::ofPath(Kind::kDone, target);
}

bool ArchiveUpdate::writePieces(Output& output, const platform::Source& source,
                                const std::vector<Piece>& pieces, const Reporter& report) {
  std::vector<std::size_t> jobs;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].type == Piece::kCode) jobs.push_back(k);
  }
  auto fileSize = [&](const Piece& piece) {
    return piece.row >= 0 ? rows_[static_cast<std::size_t>(piece.row)].size
                          : added_[static_cast<std::size_t>(piece.added)].item.row.size;
  };
  std::unique_ptr<EntryCoder> coder = makeCoder_();
  // What the workers use lives longer than they do.
  std::vector<std::vector<std::uint8_t>> inputs;
  std::vector<std::unique_ptr<EntryCoder>> coders;
  std::optional<OrderedWork<Coded>> ahead;
  if (threads_ > 1 && jobs.size() > 1) {
    inputs.resize(static_cast<std::size_t>(threads_));
    coders.resize(static_cast<std::size_t>(threads_));
    ahead.emplace(
        threads_, jobs.size(),
        [&](int worker, std::size_t job) {
          const Piece& piece = pieces[jobs[job]];
          if (fileSize(piece) > kAheadFileBytes) return Coded{};  // streamed in its turn
          auto& own = coders[static_cast<std::size_t>(worker)];
          if (own == nullptr) own = makeCoder_();
          return codeAhead(piece, inputs[static_cast<std::size_t>(worker)], *own);
        },
        [&](std::size_t job) {
          const std::int64_t size = fileSize(pieces[jobs[job]]);
          return size > kAheadFileBytes ? 0 : static_cast<std::uint64_t>(coder->codedBound(size));
        },
        kInFlightBudget);
  }
  moved_.clear();
  assigned_.assign(rows_.size(), false);
  std::vector<std::uint8_t> input;
  std::size_t job = 0;
  for (const Piece& piece : pieces) {
    switch (piece.type) {
      case Piece::kCopy:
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
        Coded coded = ahead ? ahead->take(job) : Coded{};
        ++job;
        if (!storeCoded(output, source, piece, coded, input, *coder, report)) return false;
        break;
      }
    }
  }
  return true;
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
  const std::int64_t size = piece.row >= 0
                                ? rows_[static_cast<std::size_t>(piece.row)].size
                                : added_[static_cast<std::size_t>(piece.added)].item.row.size;
  coded.bytes.reserve(static_cast<std::size_t>(coder.codedBound(size)) + kCoderSlack);
  // A file that grew far beyond its measured size is left to the streaming path.
  VectorSink sink(coded.bytes, static_cast<std::size_t>(2 * kAheadFileBytes));
  const CodedFile result = codeFile(source, coder, input, sink);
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
    const platform::Source source = openFile(piece);
    if (!source.isOpen()) {
      coded.type = Coded::kOpenFailed;
      coded.error = source.error();
    } else {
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
    }
  } else if (coded.type == Coded::kReady) {
    if (!output.append(coded.bytes.data(), coded.bytes.size())) return false;
  }
  if (coded.type != Coded::kReady) {
    if (piece.row < 0) {
      ++summary_.notAdded;
      report(Outcome::ofPath(Kind::kOpenFailed,
                             added_[static_cast<std::size_t>(piece.added)].item.path, coded.error));
      return true;
    }
    // The row stays as it was: its old bytes where they still are, or copied here.
    const auto row = static_cast<std::size_t>(piece.row);
    --summary_.replaced;
    ++summary_.unreadable;
    report(Outcome::ofIndex(Kind::kOpenFailed, piece.row, coded.error));
    if (piece.oldBytesStay) return true;
    entries_[row].offset = static_cast<std::int32_t>(output.position());
    assigned_[row] = true;
    return output.copy(archive, original_[row].offset, rows_[row].span, path_);
  }
  if (piece.row >= 0) {
    EntryRecord& entry = entries_[static_cast<std::size_t>(piece.row)];
    entry.offset = static_cast<std::int32_t>(offset);
    entry.size = static_cast<std::int32_t>(coded.size);
    entry.checksum = coded.checksum;
    assigned_[static_cast<std::size_t>(piece.row)] = true;
    return true;
  }
  const SourceItem& item = added_[static_cast<std::size_t>(piece.added)].item;
  EntryRecord entry;
  entry.offset = static_cast<std::int32_t>(offset);
  entry.size = static_cast<std::int32_t>(coded.size);
  entry.checksum = coded.checksum;
  names_.push_back(item.name);
  entries_.push_back(entry);
  ++summary_.added;
  Outcome added = Outcome::ofIndex(Kind::kAdded, static_cast<std::int64_t>(entries_.size()) - 1);
  added.path = item.path;
  report(added);
  return true;
}

bool ArchiveUpdate::writeTable(Output& output, const platform::Source& archive) {
  // Rows whose bytes stayed in the data area follow them there.
  newTableOffset_ = output.position();
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (assigned_[row]) continue;
    const std::int64_t offset = original_[row].offset;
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
