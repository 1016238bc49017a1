// The parts of an update that its files share: the sizes it works in, what it plans for each
// row and piece, and the output it writes. Only the update's own files include this.
#ifndef DATREPACK_UPDATE_UPDATE_PARTS_H_
#define DATREPACK_UPDATE_UPDATE_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "common/ordered_work.h"
#include "update/archive_update.h"

namespace datrepack {
namespace update {

// Files are read, compared and coded in pieces of this many bytes, a multiple of 8 so that
// every piece but an entry's last ends on a byte boundary.
inline constexpr std::size_t kPieceBytes = 64 * 1024;
// What a coder may commit beyond its bound for a piece: bits it held back from earlier ones.
inline constexpr std::size_t kCoderSlack = 64;
// Files up to this size are coded ahead by the workers; larger ones are streamed by the main
// thread in their turn, so that no file is held in memory whole.
inline constexpr std::int64_t kAheadFileBytes = 32 << 20;
// Coded data in flight: files coded ahead and not yet written.
inline constexpr std::uint64_t kInFlightBudget = 64ull << 20;
// Bytes copied from the archive at a time, and pieces smaller than kDirectBytes gathered up to
// kStagedBytes before they are written.
inline constexpr std::size_t kCopyBytes = 1 << 20;
inline constexpr std::size_t kDirectBytes = 64 << 10;
inline constexpr std::size_t kStagedBytes = 1 << 20;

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
                   std::vector<std::uint8_t>& input, CodedSink& sink);

}  // namespace update

// What comparing one row with its file found.
struct ArchiveUpdate::RowPlan {
  Outcome::Kind fate =
      Outcome::Kind::kNoFile;  // kUnchanged, kNoFile, kReplaced, kDamaged, kOpenFailed, kSizeLimit
  bool damaged = false;
  std::int64_t span = 0;   // the coded bytes its data spans from its offset, when not damaged
  std::int64_t size = 0;   // its file's size when it was compared
  std::string systemName;  // its file's name in the folder
  platform::FileIdentity identity;  // its file's, when there is one
  int error = 0;
  // Replaced from a file that earlier rows share (see settleSharedFiles), which stay.
  bool sharesFile = false;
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

// The coded bytes of a row that lie in the data area, from `from` to `end`.
struct ArchiveUpdate::Span {
  std::int64_t from, end;
  std::int32_t row;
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

// The workers that code files ahead, and what they use, which lives longer than they do.
struct ArchiveUpdate::CodingAhead {
  std::vector<std::vector<std::uint8_t>> inputs;
  std::vector<std::unique_ptr<EntryCoder>> coders;
  std::optional<OrderedWork<Coded>> work;
};

// The temporary file being written, its position, and what ended it.
class ArchiveUpdate::Output {
 public:
  Output(platform::TempFile& file, std::string target) : file_(file), target_(std::move(target)) {
    staged_.reserve(update::kStagedBytes);
  }
  std::int64_t position() const { return position_; }
  const Outcome& failure() const { return failure_; }

  // Appends `bytes`, unless the archive would pass the size limit.
  bool append(const std::uint8_t* data, std::size_t bytes) {
    if (position_ + static_cast<std::int64_t>(bytes) > format::kMaxArchiveBytes) {
      failure_ = Outcome::ofPath(Outcome::Kind::kSizeLimit, target_);
      return false;
    }
    position_ += static_cast<std::int64_t>(bytes);
    if (bytes < update::kDirectBytes) {
      if (staged_.size() + bytes > update::kStagedBytes && !flush()) return false;
      staged_.insert(staged_.end(), data, data + bytes);
      return true;
    }
    return flush() && put(data, bytes);
  }
  // Appends `bytes` bytes of `source` from `offset`; a short read ends the archive.
  bool copy(const platform::Source& source, std::int64_t offset, std::int64_t bytes,
            const std::string& sourcePath) {
    if (buffer_.size() < update::kCopyBytes) buffer_.resize(update::kCopyBytes);
    for (std::int64_t done = 0; done < bytes;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::int64_t>(bytes - done, update::kCopyBytes));
      if (source.readAt(offset + done, buffer_.data(), want) != want) {
        failure_ = Outcome::ofPath(Outcome::Kind::kOpenFailed, sourcePath);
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
    failure_ = Outcome::ofPath(Outcome::Kind::kWriteFailed, target_, file_.error());
    return false;
  }

  platform::TempFile& file_;
  std::string target_;
  std::int64_t position_ = 0;
  std::vector<std::uint8_t> staged_;
  std::vector<std::uint8_t> buffer_;
  Outcome failure_;
};

}  // namespace datrepack

#endif  // DATREPACK_UPDATE_UPDATE_PARTS_H_
