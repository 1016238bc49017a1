/*
 * Brings the items' bytes into the archive and fills in the row of each one that arrives whole. A
 * file's data passes in pieces from its source through the coder into a sink, which hands the
 * result to the archive output. The output's position is the state they share: an item's offset is
 * read from it before the first append, and begin() or restart() has to set it before in-order
 * appending. A refused append ends the whole archive, with the reason kept in the output, while an
 * unreadable file costs just its own item.
 */
#include "pack/item_store.h"

#include <algorithm>
#include <utility>

#include "archive/archive_format.h"
#include "archive/entry_table.h"
#include "pack/pack_tuning.h"

namespace datrepack::pack {
namespace {

using Kind = Outcome::Kind;

}  // namespace

bool ArchiveOutput::fail(Outcome::Kind kind, int error) {
  failure_ = outcome(kind, error);
  return false;
}

void ArchiveOutput::begin() {
  staged_.clear();
  staged_.reserve(kStagedBytes);
  // A header of no rows, which the writer replaces once the table is written.
  const auto header = table::encodeHeader({});
  staged_.insert(staged_.end(), header.begin(), header.end());
  // From here on position_ counts staged bytes too, so it runs ahead of the file until flush().
  position_ = format::kDataStart;
  positional_ = false;
}

bool ArchiveOutput::append(const std::uint8_t* coded, std::size_t bytes) {
  if (position_ + static_cast<std::int64_t>(bytes) > format::kMaxArchiveBytes) {
    return fail(Kind::kSizeLimit);
  }
  if (positional_) {
    // After the windows: in large pieces, straight to their place.
    int error = 0;
    if (!file_.storeAt(position_, coded, bytes, error)) return fail(Kind::kWriteFailed, error);
    position_ += static_cast<std::int64_t>(bytes);
    return true;
  }
  position_ += static_cast<std::int64_t>(bytes);
  if (bytes < kDirectBytes) {
    if (staged_.size() + bytes > kStagedBytes && !flush()) return false;
    staged_.insert(staged_.end(), coded, coded + bytes);
    return true;
  }
  // What is staged precedes this piece in the archive, so it has to reach the file first, or the
  // offsets taken from position() would point at the wrong bytes.
  if (!flush()) return false;
  if (!file_.write(coded, bytes)) return fail(Kind::kWriteFailed, file_.error());
  return true;
}

bool ArchiveOutput::flush() {
  if (staged_.empty()) return true;
  const bool written = file_.write(staged_.data(), staged_.size());
  staged_.clear();
  if (!written) return fail(Kind::kWriteFailed, file_.error());
  return true;
}

// Must come while staged_ still starts with the header, before any flush(): its bytes are put at
// offset 0. Afterwards append() stages nothing, so a later flush() finds nothing to write.
bool ArchiveOutput::appendAfter(std::int64_t end) {
  positional_ = true;
  int error = 0;
  if (!file_.storeAt(0, staged_.data(), staged_.size(), error)) {
    return fail(Kind::kWriteFailed, error);
  }
  staged_.clear();
  position_ = end;
  return true;
}

platform::TempFile ArchiveOutput::restart(platform::TempFile file) {
  // The swap leaves the old file in the parameter, which hands it back to the caller still open.
  std::swap(file_, file);
  begin();
  return file;
}

CodedFile codeFile(const platform::Source& source, std::int64_t size, EntryCoder& coder,
                   std::uint8_t* input, CodedSink& sink) {
  CodedFile coded;
  constexpr auto kPiece = static_cast<std::int64_t>(kPieceBytes);
  // With a size of two and a half pieces this asks for a piece, a piece and a half. A size of 0
  // reads nothing and goes straight to finish(); a negative one ends at the first short piece.
  while (size < 0 || coded.size < size) {
    const std::size_t want =
        size < 0 ? kPieceBytes
                 : static_cast<std::size_t>(std::min<std::int64_t>(kPiece, size - coded.size));
    // A short piece means the end of the file, or a failed read.
    const std::size_t got = source.readAt(coded.size, input, want, &coded.readFailed);
    if (got > 0 && !coder.code(input, got, sink, coded.checksum)) {
      coded.stopped = true;
      return coded;
    }
    coded.size += static_cast<std::int64_t>(got);
    if (got < want) break;
  }
  coded.stopped = !coder.finish(sink, coded.checksum);
  if (size >= 0 && !coded.readFailed) {
    // The loop never reads past `size`, so growth shows up just in the second test: for a size of
    // 100, a file cut to 60 gives coded.size 60, while one grown to 150 gives 100 and is caught by
    // examine().
    coded.changed = coded.size != size || source.examine().size != size;
  }
  return coded;
}

void reportChanged(std::size_t index, const Reporter& report) {
  report(Outcome::ofIndex(Kind::kChangedWhileRead, static_cast<std::int64_t>(index)));
}

std::uint8_t* pieceBuffer(std::unique_ptr<std::uint8_t[]>& input) {
  if (input == nullptr) input = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceBytes);
  return input.get();
}

// The result points into item.file or at `reopened`, so both must outlive its use.
const platform::Source* fileToStore(const SourceItem& item, platform::Source& reopened,
                                    platform::FileInfo& info) {
  if (item.file != nullptr) {
    info = item.file->examine();
    if (info.opened && !info.removed) return item.file.get();
  }
  info = item.holder != nullptr ? item.holder->examine(leafOf(item.path), &reopened)
                                : item.folder->examine(item.path, &reopened);
  return reopened.isOpen() ? &reopened : nullptr;
}

int storeWorkers(const StoreSetup& setup) {
  // The bytes of every item's file, as measured at collection, or of its coded data to copy.
  std::uint64_t bytes = 0;
  for (const SourceItem& item : setup.items) {
    bytes += static_cast<std::uint64_t>(item.archive != nullptr ? item.codedBytes : item.row.size);
  }
  // The fixed effort per file makes many tiny files count: a thousand empty ones still weigh 1000
  // * kFileEffort.
  return workersFor(setup.items.size() * kFileEffort + bytes, kEffortPerWorker, setup.threads,
                    setup.everyThread);
}

// Coded bytes straight into the archive, through the streamer's coded-piece buffer.
class Streamer::Sink final : public CodedSink {
 public:
  Sink(std::vector<std::uint8_t>& coded, ArchiveOutput& output) : coded_(coded), output_(output) {}
  std::uint8_t* room(std::size_t size) override {
    // Grows but never shrinks, so the buffer is reused from piece to piece; growing may move it,
    // which ends the use of an earlier pointer.
    if (coded_.size() < size) coded_.resize(size);
    return coded_.data();
  }
  bool commit(std::size_t size) override { return output_.append(coded_.data(), size); }

 private:
  std::vector<std::uint8_t>& coded_;
  ArchiveOutput& output_;
};

Streamer::Streamer(StoreSetup& setup, EntryCoder& coder)
    : setup_(setup),
      coder_(coder),
      input_(kPieceBytes),
      coded_(static_cast<std::size_t>(coder.codedBound(kPieceBytes)) + kCoderSlack) {}

Stored Streamer::store(std::size_t index, const Reporter& report, bool changed) {
  SourceItem& item = setup_.items[index];
  if (item.archive != nullptr) return copy(index, report);
  platform::Source reopened;
  platform::FileInfo info;
  // `source` may point at the very file that item.file owns, so ownership moves to a local that
  // lasts until the return instead of being dropped here.
  const platform::Source* source = fileToStore(item, reopened, info);
  // The file is closed once it is stored, whatever happens.
  const std::shared_ptr<const platform::Source> held = std::move(item.file);
  if (source == nullptr) {
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), info.error));
    return Stored::kLeftOut;
  }
  const std::int64_t offset = setup_.output.position();
  Sink sink(coded_, setup_.output);
  const CodedFile coded = codeFile(*source, info.size, coder_, input_.data(), sink);
  // Not reported per item: the caller finds the reason in the output's failure().
  if (coded.stopped) return Stored::kArchiveFailed;
  if (coded.readFailed) {
    // The bytes already written stay as an unused gap; the reader goes by the rows alone.
    report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
    return Stored::kLeftOut;
  }
  item.row.offset = static_cast<std::int32_t>(offset);
  // The length actually read replaces the one measured at collection, so that size and checksum
  // describe the same bytes.
  item.row.size = static_cast<std::int32_t>(coded.size);
  item.row.checksum = coded.checksum;
  item.stored = true;
  if (changed || coded.changed) reportChanged(index, report);
  return Stored::kDone;
}

// The coded bytes go over verbatim, without decoding, so the row's size and checksum must already
// be right; just the offset is new. With codedBytes of 0 the loop is skipped and the item still
// counts as stored.
Stored Streamer::copy(std::size_t index, const Reporter& report) {
  SourceItem& item = setup_.items[index];
  const std::int64_t offset = setup_.output.position();
  for (std::int64_t done = 0; done < item.codedBytes;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(item.codedBytes - done, static_cast<std::int64_t>(input_.size())));
    const std::size_t got = item.archive->readAt(item.codedOffset + done, input_.data(), want);
    // Pieces appended before a short read remain in the archive, but no row is set to point at
    // them.
    if (got < want) {
      report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index)));
      return Stored::kLeftOut;
    }
    if (!setup_.output.append(input_.data(), got)) return Stored::kArchiveFailed;
    done += static_cast<std::int64_t>(got);
  }
  item.row.offset = static_cast<std::int32_t>(offset);
  item.stored = true;
  return Stored::kDone;
}

}  // namespace datrepack::pack
