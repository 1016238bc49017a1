#include "pack/windowed_store.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "archive/archive_format.h"
#include "common/ordered_work.h"
#include "pack/pack_tuning.h"

namespace datrepack::pack {
namespace {

using Kind = Outcome::Kind;

// The bytes an item takes in the archive, when they are known before it is coded.
std::int64_t plannedBytes(const SourceItem& item) {
  return item.archive != nullptr ? item.codedBytes : literalCodedBytes(item.row.size);
}

// A part of the archive that one worker stores: whole items, or a piece of one large item.
struct Window {
  std::size_t first = 0;  // the items first to end - 1
  std::size_t end = 0;
  // For a piece (piece set): its part of the one item, from `from` to `to`, in bytes of the
  // file (coded bytes for an item copied from another archive); `last` when it ends the item.
  bool piece = false;
  bool last = false;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t start = 0;  // the archive's bytes start to stop - 1
  std::int64_t stop = 0;
};

// What storing one item, or one piece, into its window gave.
struct Placed {
  enum Kind : std::uint8_t {
    kStored,       // `size` bytes of the file are coded in place
    kOpenFailed,   // no file could be opened: `error`
    kReadFailed,   // reading broke off
    kChanged,      // the file is longer now than its planned place
    kNoWindow,     // the window could be neither mapped nor held in memory
    kWriteFailed,  // the window held in memory could not be written: `error`
  };
  Kind kind = kStored;
  bool changed = false;  // the file's length changed while it was read
  int error = 0;
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
};

// Codes the file's bytes from `from` to `to` into `out` through `input`: fewer when the file
// ends sooner.
void codeInto(const platform::Source& file, std::int64_t from, std::int64_t to, std::uint8_t* input,
              std::uint8_t* out, Placed& one) {
  for (std::int64_t at = from; at < to;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kPieceBytes), to - at));
    bool failed = false;
    const std::size_t got = file.readAt(at, input, want, &failed);
    if (failed) {
      one.kind = Placed::kReadFailed;
      return;
    }
    one.checksum += encodeLiterals(input, got, out);
    out += literalCodedBytes(static_cast<std::int64_t>(got));
    at += static_cast<std::int64_t>(got);
    one.size += static_cast<std::int64_t>(got);
    if (got < want) return;
  }
}

// Copies coded bytes `from` to `to` of an entry of another archive into `out`.
void copyInto(const SourceItem& item, std::int64_t from, std::int64_t to, std::uint8_t* out,
              Placed& one) {
  const auto want = static_cast<std::size_t>(to - from);
  one.size = static_cast<std::int64_t>(item.archive->readAt(item.codedOffset + from, out, want));
  if (static_cast<std::size_t>(one.size) < want) one.kind = Placed::kReadFailed;
}

// The bytes of one window while it is filled: in the mapping of all the planned data when it
// is valid (its pages let go of afterwards), otherwise in a mapping of the window's own, or,
// where the window cannot be mapped (a file system that does not map, or no address space
// left), in memory, written in one piece at its place.
class WindowRoom {
 public:
  WindowRoom(const Window& window, const platform::TempFile& archive,
             const platform::MappedWindow& mapping)
      : archive_(archive),
        mapping_(mapping),
        start_(window.start),
        bytes_(static_cast<std::size_t>(window.stop - window.start)) {
    if (bytes_ == 0) return;
    if (mapping.valid()) {
      base_ = mapping.data() + start_;
      return;
    }
    mapped_ = platform::MappedWindow(archive, start_, bytes_);
    if (mapped_.valid()) {
      base_ = mapped_.data();
      return;
    }
    spare_.reset(new (std::nothrow) std::uint8_t[bytes_]());
    base_ = spare_.get();
  }
  // Where the archive's byte `at` goes; null when the window has no room.
  std::uint8_t* at(std::int64_t offset) const {
    return base_ != nullptr ? base_ + (offset - start_) : nullptr;
  }
  // False when the window has bytes but no room for them.
  bool usable() const { return bytes_ == 0 || base_ != nullptr; }
  // Lets go of the window's pages, or writes it when it is held in memory; false, with the
  // system's `error`, when that fails.
  bool finish(int& error) {
    if (mapping_.valid()) mapping_.release(start_, bytes_);
    return spare_ == nullptr || archive_.storeAt(start_, base_, bytes_, error);
  }

 private:
  const platform::TempFile& archive_;
  const platform::MappedWindow& mapping_;
  std::int64_t start_;
  std::size_t bytes_;
  platform::MappedWindow mapped_;
  std::unique_ptr<std::uint8_t[]> spare_;
  std::uint8_t* base_ = nullptr;
};

class WindowedStore final : public ItemStore {
 public:
  WindowedStore(StoreSetup& setup, Streamer& streamer)
      : setup_(setup), items_(setup.items), streamer_(streamer) {}
  // Plans every item's place and the windows, and makes the archive that long; false when the
  // windows cannot take the items, with nothing written.
  bool plan();
  bool store(const Reporter& report) override;

 private:
  // Plans each item's place in table order; returns where the planned data ends.
  std::int64_t planPlaces();
  // Splits the planned data into windows of at most `windowBytes`.
  void planWindows(std::int64_t windowBytes);
  // The windows of one item larger than a window: pieces of it, whose codes fill a window.
  void planPieces(std::size_t index, std::int64_t windowBytes);
  // Fills every window on the workers, and takes what each gave in table order.
  bool fillAll(const Reporter& report);
  // The worker's part: the items or the piece of `window`, stored into it.
  std::vector<Placed> fillWindow(const Window& window, const platform::MappedWindow& mapping,
                                 std::uint8_t* input);
  // Stores item `index` (or the piece of it that `window` holds) at `room`.
  void fillItem(const Window& window, std::size_t index, const WindowRoom& room,
                std::uint8_t* input, Placed& one);
  // Gives the rows of what `window` gave; `whole` gathers the pieces of a large item.
  bool takeWindow(const Window& window, const std::vector<Placed>& placed, Placed& whole,
                  const Reporter& report);
  // The row of item `index` from what its window gave; a file that changed its size since its
  // place was planned is coded again after the planned data.
  Stored placeItem(std::size_t index, const Placed& placed, const Reporter& report);
  // When an item did not fill its planned place, moves every item's data into a new temporary
  // file in table order, as the store in table order would have written it.
  bool closeGaps();

  StoreSetup& setup_;
  std::vector<SourceItem>& items_;
  Streamer& streamer_;
  std::vector<std::int64_t> planned_;  // where each item's data goes
  std::vector<Window> windows_;
  std::vector<std::unique_ptr<std::uint8_t[]>> inputs_;
  std::int64_t end_ = 0;
  int threads_ = 1;
  bool gaps_ = false;  // some item did not fill its planned place
};

bool WindowedStore::plan() {
  if (!setup_.literalCoder || setup_.threads < kWindowThreads || items_.empty() ||
      !platform::MappedWindow::available()) {
    return false;
  }
  threads_ = std::min(storeWorkers(setup_), kMostWindowThreads);
  try {
    end_ = planPlaces();
    // An archive that would pass the limit is left to the store in table order, which stores
    // what fits and then tells.
    if (end_ < kWindowArchiveBytes || end_ > format::kMaxArchiveBytes) return false;
    // The windows in flight share kWindowsBudget.
    planWindows(std::clamp(kWindowsBudget / threads_, kLeastWindow, kLargestWindow));
    inputs_.resize(static_cast<std::size_t>(threads_));
    for (auto& input : inputs_) {
      input = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceBytes);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return setup_.output.file().reserve(end_);
}

std::int64_t WindowedStore::planPlaces() {
  std::int64_t end = format::kDataStart;
  planned_.resize(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    planned_[i] = end;
    end += plannedBytes(items_[i]);
  }
  return end;
}

void WindowedStore::planWindows(std::int64_t windowBytes) {
  for (std::size_t i = 0; i < items_.size();) {
    if (plannedBytes(items_[i]) > windowBytes) {
      planPieces(i++, windowBytes);
      continue;
    }
    Window whole;
    whole.first = i;
    whole.start = planned_[i];
    while (i < items_.size() && i - whole.first < kWindowItems &&
           plannedBytes(items_[i]) <= windowBytes &&
           planned_[i] + plannedBytes(items_[i]) - whole.start <= windowBytes) {
      ++i;
    }
    whole.end = i;
    whole.stop = planned_[i - 1] + plannedBytes(items_[i - 1]);
    windows_.push_back(whole);
  }
}

void WindowedStore::planPieces(std::size_t index, std::int64_t windowBytes) {
  const SourceItem& item = items_[index];
  const bool copied = item.archive != nullptr;
  const std::int64_t length = copied ? item.codedBytes : item.row.size;
  // A piece of a file is a multiple of 8 bytes, whose literal codes take 9 bytes for 8.
  const std::int64_t step = copied ? windowBytes : windowBytes / 9 * 8;
  for (std::int64_t from = 0; from < length; from += step) {
    Window piece;
    piece.first = index;
    piece.end = index + 1;
    piece.piece = true;
    piece.from = from;
    piece.to = std::min(length, from + step);
    piece.last = piece.to == length;
    piece.start = planned_[index] + (copied ? from : literalCodedBytes(from));
    piece.stop = planned_[index] + (copied ? piece.to : literalCodedBytes(piece.to));
    windows_.push_back(piece);
  }
}

bool WindowedStore::store(const Reporter& report) {
  // From here on the archive has its planned length: nothing can go back to writing it in
  // order. Files that changed go after the planned data.
  if (!setup_.output.appendAfter(end_) || !fillAll(report)) return false;
  return !gaps_ || closeGaps();
}

bool WindowedStore::fillAll(const Reporter& report) {
  // The whole planned data mapped once, where the address space allows: each worker lets go of
  // its window's pages once it is filled, which keeps as few pages in memory as a mapping per
  // window but spares mapping and unmapping one, and unmapping stalls every other thread's
  // stores. Otherwise each window is mapped on its own.
  const platform::MappedWindow mapping(setup_.output.file(), 0, static_cast<std::size_t>(end_));
  try {
    OrderedWork<std::vector<Placed>> work(
        threads_, windows_.size(),
        [&](int worker, std::size_t t) {
          return fillWindow(windows_[t], mapping, inputs_[static_cast<std::size_t>(worker)].get());
        },
        [](std::size_t) -> std::uint64_t { return 1; }, UINT64_MAX / 2);
    Placed whole;  // what the pieces of a large item gave so far
    for (std::size_t t = 0; t < windows_.size(); ++t) {
      if (!takeWindow(windows_[t], work.take(t), whole, report)) return false;
    }
  } catch (const std::bad_alloc&) {
    return setup_.output.fail(Kind::kOutOfMemory);
  }
  return true;
}

std::vector<Placed> WindowedStore::fillWindow(const Window& window,
                                              const platform::MappedWindow& mapping,
                                              std::uint8_t* input) {
  std::vector<Placed> placed(window.piece ? 1 : window.end - window.first);
  const platform::TempFile& archive = setup_.output.file();
  WindowRoom room(window, archive, mapping);
  if (!room.usable()) {
    for (Placed& one : placed) one.kind = Placed::kNoWindow;
    return placed;
  }
  for (std::size_t i = window.first; i < window.end; ++i) {
    fillItem(window, i, room, input, placed[window.piece ? 0 : i - window.first]);
  }
  int error = 0;
  if (!room.finish(error)) {
    for (Placed& one : placed) {
      one.kind = Placed::kWriteFailed;
      one.error = error;
    }
  }
  return placed;
}

void WindowedStore::fillItem(const Window& window, std::size_t index, const WindowRoom& room,
                             std::uint8_t* input, Placed& one) {
  SourceItem& item = items_[index];
  const std::int64_t from = window.piece ? window.from : 0;
  const std::int64_t to =
      window.piece ? window.to : (item.archive != nullptr ? item.codedBytes : item.row.size);
  std::uint8_t* out =
      room.at(planned_[index] + (item.archive != nullptr ? from : literalCodedBytes(from)));
  if (item.archive != nullptr) {
    copyInto(item, from, to, out, one);
    return;
  }
  platform::Source reopened;
  platform::FileInfo info;
  const platform::Source* file = fileToStore(item, reopened, info);
  if (file == nullptr) {
    one.kind = Placed::kOpenFailed;
    one.error = info.error;
  } else if (window.piece ? info.size != item.row.size : info.size > item.row.size) {
    // Longer than its place (or, for a large one, of another size): coded again in turn.
    one.kind = Placed::kChanged;
    return;
  } else {
    codeInto(*file, from, to, input, out, one);
    // A piece shorter than planned is coded again in turn, as the whole item.
    if (one.kind == Placed::kStored) {
      one.changed = (!window.piece && one.size != info.size) || file->examine().size != info.size;
    }
  }
  if (!window.piece) item.file.reset();  // closed on the worker; a piece's by the caller
}

bool WindowedStore::takeWindow(const Window& window, const std::vector<Placed>& placed,
                               Placed& whole, const Reporter& report) {
  if (!window.piece) {
    for (std::size_t i = window.first; i < window.end; ++i) {
      report(Outcome::begin(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1));
      if (placeItem(i, placed[i - window.first], report) == Stored::kArchiveFailed) return false;
    }
    return true;
  }
  const std::size_t i = window.first;
  if (window.from == 0) {
    report(Outcome::begin(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1));
    whole = Placed{};
  }
  const Placed& part = placed.front();
  if (whole.kind == Placed::kStored) {
    if (part.kind != Placed::kStored) {
      // A later piece that found the file of another length than the earlier ones did: it
      // changed while it was read.
      const bool changed = whole.changed || part.changed || window.from > 0;
      whole = part;
      whole.changed = changed;
    } else if (part.size != window.to - window.from) {
      // Shorter than planned, having been as long when the piece began: it changed while it
      // was read. Coded again as it is now.
      whole.kind = Placed::kChanged;
      whole.changed = true;
    } else {
      whole.size += part.size;
      whole.checksum += part.checksum;
      whole.changed = whole.changed || part.changed;
    }
  }
  if (!window.last) return true;
  const Stored stored = placeItem(i, whole, report);
  items_[i].file.reset();
  return stored != Stored::kArchiveFailed;
}

Stored WindowedStore::placeItem(std::size_t index, const Placed& placed, const Reporter& report) {
  SourceItem& item = items_[index];
  switch (placed.kind) {
    case Placed::kOpenFailed:
    case Placed::kReadFailed:
      gaps_ = true;
      report(Outcome::ofIndex(Kind::kOpenFailed, static_cast<std::int64_t>(index), placed.error));
      return Stored::kLeftOut;
    case Placed::kNoWindow:
      setup_.output.fail(Kind::kOutOfMemory);
      return Stored::kArchiveFailed;
    case Placed::kWriteFailed:
      setup_.output.fail(Kind::kWriteFailed, placed.error);
      return Stored::kArchiveFailed;
    case Placed::kChanged:
      gaps_ = true;
      // At the position, after the planned data.
      return streamer_.store(index, report, placed.changed);
    case Placed::kStored:
      break;
  }
  item.row.offset = static_cast<std::int32_t>(planned_[index]);
  if (item.archive == nullptr) {
    gaps_ = gaps_ || placed.size != item.row.size;
    item.row.size = static_cast<std::int32_t>(placed.size);
    item.row.checksum = placed.checksum;
  }
  item.stored = true;
  if (placed.changed) reportChanged(index, report);
  return Stored::kDone;
}

bool WindowedStore::closeGaps() {
  ArchiveOutput& output = setup_.output;
  platform::TempFile closed(setup_.folder);
  if (!closed.isOpen()) return output.fail(Kind::kCreateFailed, closed.error());
  platform::TempFile planned;
  try {
    planned = output.restart(std::move(closed));
  } catch (const std::bad_alloc&) {
    return output.fail(Kind::kOutOfMemory);
  }
  std::vector<std::uint8_t>& buffer = streamer_.buffer();
  for (SourceItem& item : items_) {
    if (!item.stored) continue;
    const std::int64_t bytes = plannedBytes(item);
    const std::int64_t offset = output.position();
    for (std::int64_t done = 0; done < bytes;) {
      const auto piece = static_cast<std::size_t>(
          std::min<std::int64_t>(bytes - done, static_cast<std::int64_t>(buffer.size())));
      if (!planned.readAt(item.row.offset + done, buffer.data(), piece)) {
        return output.fail(Kind::kWriteFailed, planned.error());
      }
      if (!output.append(buffer.data(), piece)) return false;
      done += static_cast<std::int64_t>(piece);
    }
    item.row.offset = static_cast<std::int32_t>(offset);
  }
  return output.flush();
}

}  // namespace

std::unique_ptr<ItemStore> planWindowedStore(StoreSetup& setup, Streamer& streamer) {
  auto store = std::make_unique<WindowedStore>(setup, streamer);
  if (!store->plan()) return nullptr;
  return store;
}

}  // namespace datrepack::pack
