// What the levels that look back share: the entry's bytes held behind the next position to be
// coded, positions as the match tables hold them, and the comparisons a search makes.
// Internal to the entry encoder.
#ifndef DATREPACK_ARCHIVE_ENCODER_HISTORY_H_
#define DATREPACK_ARCHIVE_ENCODER_HISTORY_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/archive_format.h"
#include "archive/entry_encoder.h"

namespace datrepack::coding {

constexpr std::int64_t kWindowMask = format::kWindowSize - 1;
// No 13-bit position names slot 8191 (position 0 is the end code), so no copy starts there.
constexpr std::int64_t kUnnamedSlot = format::kWindowSize - 1;
// Positions as the match tables hold them: 32-bit numbers counted from an origin that moves
// on with every entry, past the positions of the one before. A new entry then finds the tables
// full of positions before its start, which no search takes, and nothing needs clearing; 0,
// what the tables start with, lies before every entry.
class Positions {
 public:
  // Moves past an entry of `length` bytes. True when the tables must be filled with 0 again:
  // the numbers would run out within the next entry (at most 2^31 bytes).
  bool next(std::int64_t length) {
    origin_ += static_cast<std::uint64_t>(length) + 1;
    if (origin_ < (std::uint64_t{1} << 31)) return false;
    origin_ = 1;
    return true;
  }
  std::uint32_t held(std::int64_t position) const {
    return static_cast<std::uint32_t>(origin_ + static_cast<std::uint64_t>(position));
  }
  // Negative for a position of an earlier entry, or none.
  std::int64_t position(std::uint32_t held) const {
    return static_cast<std::int64_t>(held) - static_cast<std::int64_t>(origin_);
  }

 private:
  std::uint64_t origin_ = 1;
};

inline bool namedSlot(std::int64_t source) { return (source & kWindowMask) != kUnnamedSlot; }

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The number of leading bytes that `a` and `b` share, at most `most` (0 to 18). Reads up to
// `most` + 7 bytes of each.
inline int commonPrefix(const std::uint8_t* a, const std::uint8_t* b, int most) {
  int n = 0;
  while (n < most) {
    const std::uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        n += std::countr_zero(diff) >> 3;
      } else {
        n += std::countl_zero(diff) >> 3;
      }
      return std::min(n, most);
    }
    n += 8;
  }
  return most;
}

inline std::uint32_t hash3(const std::uint8_t* p, int bits) {
  const std::uint32_t key = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  return (key * 0x9E3779B1u) >> (32 - bits);
}

// A copy found for a position: `length` 0 when there is none of at least three bytes.
struct Match {
  int length = 0;
  std::int32_t distance = 0;
};

// The entry's bytes from `base` to `end`: at least the window behind the next position to be
// coded and everything after it that has arrived. Bytes past `end` are readable (slack for
// 8-byte comparisons) but mean nothing.
class History {
 public:
  static constexpr std::int64_t kKeep = format::kWindowSize;
  static constexpr std::int64_t kCapacity = 2 * kKeep + 128 * 1024;
  static constexpr std::int64_t kSlack = 64;

  History() : bytes_(static_cast<std::size_t>(kCapacity + kSlack)) {}

  void reset() { base_ = end_ = 0; }
  const std::uint8_t* at(std::int64_t position) const { return bytes_.data() + (position - base_); }
  std::int64_t base() const { return base_; }
  std::int64_t end() const { return end_; }

  // Takes as much of `data` as fits; keeps the window behind `next`, the next position to be
  // coded. Returns the number of bytes taken.
  std::size_t append(const std::uint8_t* data, std::size_t size, std::int64_t next) {
    if (end_ - base_ == kCapacity) {
      const std::int64_t from = std::max(base_, next - kKeep);
      std::memmove(bytes_.data(), at(from), static_cast<std::size_t>(end_ - from));
      base_ = from;
    }
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), kCapacity - (end_ - base_)));
    std::memcpy(bytes_.data() + (end_ - base_), data, take);
    end_ += static_cast<std::int64_t>(take);
    return take;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t base_ = 0;
  std::int64_t end_ = 0;
};

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_ENCODER_HISTORY_H_
