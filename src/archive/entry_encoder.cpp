#include "archive/entry_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "archive/archive_format.h"
#include "archive/entry_coding.h"

namespace datrepack {
namespace {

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

// Coded bytes are handed to the sink in pieces of about this size.
constexpr std::size_t kPiece = 64 * 1024;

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

// Packs codes most significant bit first and commits the bytes to the sink a piece at a time,
// adding them to the checksum.
class CodeWriter {
 public:
  CodeWriter() : bytes_(kPiece + kRunCoded + 16), run_(kRunCoded + 8) {}

  void begin() {
    bits_ = 0;
    pending_ = 0;
    used_ = 0;
    refused_ = false;
  }
  // Where the bytes go during one call of the coder.
  void attach(CodedSink& sink, std::uint32_t& checksum) {
    sink_ = &sink;
    checksum_ = &checksum;
  }
  // The sink refused a piece; nothing more is committed in this entry.
  bool refused() const { return refused_; }

  void literal(std::uint8_t byte) { put(0x100u | byte, format::kLiteralBits); }
  // Literal codes for `size` bytes: eight at a time through encodeLiterals(), the codes shifted
  // into place after the bits that wait, and the last few one by one.
  void literals(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
      for (std::size_t k = 0; k < size; ++k) literal(data[k]);
      return;
    }
    longLiterals(data, size);
  }

 private:
  __attribute__((noinline)) void longLiterals(const std::uint8_t* data, std::size_t size) {
    {
      while (pending_ >= 8) {
        pending_ -= 8;
        bytes_[used_++] = static_cast<std::uint8_t>(bits_ >> pending_);
      }
      const int shift = pending_;  // 0 to 7 bits wait, the last of bits_
      std::uint8_t carry = static_cast<std::uint8_t>(bits_ & ((1u << shift) - 1));
      while (size >= 8) {
        const std::size_t take = std::min(size & ~std::size_t{7}, kRun);
        const std::size_t coded = take / 8 * 9;
        if (used_ + coded > bytes_.size() - 8) hand();
        std::uint8_t* to = bytes_.data() + used_;
        if (shift == 0) {
          encodeLiterals(data, take, to);
        } else {
          encodeLiterals(data, take, run_.data());
          carry = shifted(run_.data(), coded, shift, carry, to);
        }
        used_ += coded;
        data += take;
        size -= take;
      }
      bits_ = carry;
      if (used_ >= kPiece) hand();
    }
    for (std::size_t k = 0; k < size; ++k) literal(data[k]);
  }

 public:
  // A copy of `length` bytes from entry position `source`.
  void copy(std::int64_t source, int length) {
    const auto position = static_cast<std::uint32_t>((source & kWindowMask) + 1);
    put(position << format::kLengthBits | static_cast<std::uint32_t>(length - format::kMinCopy),
        1 + format::kPositionBits + format::kLengthBits);
  }
  // Completes the last byte with zero bits and commits everything.
  void finish() {
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_[used_++] = static_cast<std::uint8_t>(bits_ >> pending_);
    }
    if (pending_ > 0) bytes_[used_++] = static_cast<std::uint8_t>(bits_ << (8 - pending_));
    pending_ = 0;
    hand();
  }
  // Commits bytes already coded; nothing may be pending.
  void bytes(const std::uint8_t* data, std::size_t size) {
    if (refused_ || size == 0) return;
    *checksum_ += byteSum(data, size);
    std::memcpy(sink_->room(size), data, size);
    refused_ = !sink_->commit(size);
  }

 private:
  void put(std::uint32_t code, int count) {
    // At most 31 bits wait, and a code has at most 18: the 64 bits always hold them.
    bits_ = bits_ << count | code;
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      const auto word = static_cast<std::uint32_t>(bits_ >> pending_);
      std::uint8_t* to = bytes_.data() + used_;
      to[0] = static_cast<std::uint8_t>(word >> 24);
      to[1] = static_cast<std::uint8_t>(word >> 16);
      to[2] = static_cast<std::uint8_t>(word >> 8);
      to[3] = static_cast<std::uint8_t>(word);
      used_ += 4;
      if (used_ >= kPiece) hand();
    }
  }
  void hand() {
    bytes(bytes_.data(), used_);
    used_ = 0;
  }
  // Writes the `size` bytes `from` moved `shift` (1 to 7) bits on, after the `shift` bits of
  // `carry`, to `to`; gives the last `shift` bits, which are left over.
  static std::uint8_t shifted(const std::uint8_t* from, std::size_t size, int shift,
                              std::uint8_t carry, std::uint8_t* to) {
    std::uint64_t high = carry;
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
      std::uint64_t word;
      std::memcpy(&word, from + k, 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      std::uint64_t out = high << (64 - shift) | word >> shift;
      high = word & ((std::uint64_t{1} << shift) - 1);
      if constexpr (std::endian::native == std::endian::little) out = __builtin_bswap64(out);
      std::memcpy(to + k, &out, 8);
    }
    for (; k < size; ++k) {
      to[k] = static_cast<std::uint8_t>(high << (8 - shift) | from[k] >> shift);
      high = from[k] & ((1u << shift) - 1);
    }
    return static_cast<std::uint8_t>(high);
  }

  // Literal runs are coded this many bytes at a time (a multiple of 8).
  static constexpr std::size_t kRun = 4096;
  static constexpr std::size_t kRunCoded = kRun / 8 * 9;

  CodedSink* sink_ = nullptr;
  std::uint32_t* checksum_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> run_;  // a literal run coded from a byte boundary
  std::uint64_t bits_ = 0;
  int pending_ = 0;  // bits in bits_ not yet in bytes_
  std::size_t used_ = 0;
  bool refused_ = false;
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

// kStore: encodeLiterals() over pieces whose lengths are multiples of 8, so that the codes are
// those of one call over the whole entry.
class StoreCoder {
 public:
  StoreCoder() : input_(kInput), coded_(static_cast<std::size_t>(literalCodedBytes(kInput))) {}

  void begin() { held_ = 0; }
  void write(CodeWriter& out, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const std::size_t take = std::min(size, kInput - held_);
      std::memcpy(input_.data() + held_, data, take);
      held_ += take;
      data += take;
      size -= take;
      if (held_ == kInput) flush(out);
    }
  }
  void finish(CodeWriter& out) { flush(out); }

 private:
  static constexpr std::size_t kInput = 56 * 1024;  // a multiple of 8

  void flush(CodeWriter& out) {
    encodeLiterals(input_.data(), held_, coded_.data());
    out.bytes(coded_.data(), static_cast<std::size_t>(literalCodedBytes(held_)));
    held_ = 0;
  }

  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> coded_;
  std::size_t held_ = 0;
};

// kFast: hash chains over four bytes, of bounded depth, beside the latest position of each
// three-byte hash for the short copies, and one step of lazy look-ahead: a copy is put off by
// a literal when the next position has a longer one. Where the searches keep finding nothing
// (data compressed already), it searches fewer positions the longer they fail, up to one in
// kMostStep, and after a long while enters only those in the tables; a copy found after a
// step is stretched back over the bytes passed over, and makes it search every position
// again. The bytes between copies go out as runs of literal codes, eight at a time.
class FastCoder {
 public:
  // Positions are coded once this many bytes after them have arrived (or the entry ended): the
  // look-ahead match and the insertions inside a copy read no further, and no step passes it.
  static constexpr std::int64_t kLookahead = 64;

  FastCoder() : head_(1u << kHashBits), last3_(1u << kHash3Bits), prev_(format::kWindowSize) {}

  // Starts an entry after one of `previous` bytes.
  void begin(std::int64_t previous) {
    if (positions_.next(previous)) {
      std::fill(head_.begin(), head_.end(), 0);
      std::fill(last3_.begin(), last3_.end(), 0);
    }
    next_ = 0;
    literalsFrom_ = 0;
    misses_ = 0;
    carried_ = false;
  }
  // The first byte still needed: the start of the literal run not yet written.
  std::int64_t next() const { return literalsFrom_; }

  // Codes the positions that can be coded; `ended` when the entry has no more bytes.
  void run(const History& history, CodeWriter& out, bool ended) {
    const Span s{history.at(history.base()), history.base(), history.end()};
    const std::int64_t stop = ended ? s.end : s.end - kLookahead;
    while (next_ < stop) {
      const std::int64_t i = next_;
      const Match match = carried_ ? carriedMatch_ : find(s, i, format::kMinCopy - 1);
      carried_ = false;
      if (match.length < format::kMinCopy && misses_ < (std::int64_t{1} << kStepShift)) {
        // Step by step, as long as searches seldom fail in a row.
        ++misses_;
        if (literalsFrom_ == i) {
          out.literal(*s.at(i));
          literalsFrom_ = i + 1;
        }
        next_ = i + 1;
        continue;
      }
      if (match.length < format::kMinCopy) {
        // Before the entry's end a step stays below kLookahead: where it lands does not
        // depend on how the entry was cut.
        const std::int64_t step = std::min<std::int64_t>(kMostStep, 1 + (misses_ >> kStepShift));
        ++misses_;
        next_ = std::min(i + step, s.end);
        if (step > 1 && misses_ < kSparseAfter) insert(s, i + 1, next_);
        if (next_ - literalsFrom_ >= kMostRun) writeLiterals(s, out, next_);
        continue;
      }
      if (misses_ > (std::int64_t{1} << kStepShift)) {
        // Positions were passed over: the copy may begin some bytes before this one.
        const std::int64_t least = std::max(literalsFrom_, i - (kMaxCopyLength - match.length));
        std::int64_t from = i;
        while (from > least && from - 1 - match.distance >= 0 &&
               *s.at(from - 1) == *s.at(from - 1 - match.distance) &&
               namedSlot(from - 1 - match.distance))
          --from;
        if (from < i) {
          insert(s, i + 1, i + match.length);
          writeLiterals(s, out, from);
          out.copy(from - match.distance, match.length + static_cast<int>(i - from));
          next_ = i + match.length;
          literalsFrom_ = next_;
          misses_ = 0;
          continue;
        }
      }
      misses_ = 0;
      if (match.length < kLazyBelow && i + 1 < s.end) {
        const Match ahead = find(s, i + 1, match.length);
        if (ahead.length > match.length) {
          next_ = i + 1;
          carried_ = true;
          carriedMatch_ = ahead;
          continue;
        }
        insert(s, i + 2, i + match.length);
      } else {
        insert(s, i + 1, i + match.length);
      }
      writeLiterals(s, out, i);
      out.copy(i - match.distance, match.length);
      next_ = i + match.length;
      literalsFrom_ = next_;
    }
    if (ended) writeLiterals(s, out, next_);
  }

 private:
  static constexpr int kHashBits = 15;
  static constexpr int kHash3Bits = 14;
  static constexpr int kDepth = 8;
  // A copy this long or longer is taken without looking one position ahead: a longer copy
  // there seldom pays for a literal on text, code or binaries, and the search costs a chain walk.
  static constexpr int kLazyBelow = 12;
  // After every 2^kStepShift searches in a row that found nothing the step grows by one, up
  // to kMostStep positions: on data compressed already 3 in 100 positions are searched, and
  // in text that follows it a copy is found within a few hundred bytes.
  static constexpr int kStepShift = 4;
  static constexpr std::int64_t kMostStep = 32;
  // Until this many searches in a row have failed, the positions passed over still enter the
  // tables, so that a copy from them can be found later; after it only those searched do.
  static constexpr std::int64_t kSparseAfter = 512;
  // A literal run is written once it is this long: the history keeps its bytes until then.
  static constexpr std::int64_t kMostRun = 4096;

  // The bytes held: position p at bytes + (p - base), up to `end`.
  struct Span {
    const std::uint8_t* bytes;
    std::int64_t base;
    std::int64_t end;
    const std::uint8_t* at(std::int64_t p) const { return bytes + (p - base); }
  };

  // Four bytes as a number, the first in the lowest bits.
  static std::uint32_t four(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
  }
  static std::uint32_t three(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }
  static std::uint32_t hash4(std::uint32_t word) {
    return (word * 0x9E3779B1u) >> (32 - kHashBits);
  }
  static std::uint32_t hash3(std::uint32_t word) {
    return ((word & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - kHash3Bits);
  }

  // Enters the positions from `from` below `to`, inside a copy: in the chains if four bytes
  // follow, in the three-byte table if three do. Positions at slot 8191 enter too; searches
  // pass over them. Every position is entered once, in order.
  void insert(const Span& s, std::int64_t from, std::int64_t to) {
    std::uint32_t* const head = head_.data();
    std::uint32_t* const last3 = last3_.data();
    std::uint32_t* const prev = prev_.data();
    const std::uint8_t* at = s.at(from);
    std::int64_t p = from;
    for (const std::int64_t whole = std::min(to, s.end - 3); p < whole; ++p, ++at) {
      const std::uint32_t word = four(at);
      const std::uint32_t h = hash4(word);
      prev[p & kWindowMask] = head[h];
      head[h] = positions_.held(p);
      last3[hash3(word)] = positions_.held(p);
    }
    for (; p < to && p + 3 <= s.end; ++p, ++at) last3[hash3(three(at))] = positions_.held(p);
  }

  // Enters `i` and returns the longest match for it longer than `shorter`: among the last
  // kDepth chain entries within reach, or failing one of four bytes, the latest three-byte
  // one.
  Match find(const Span& s, std::int64_t i, int shorter) {
    Match best;
    const int limit = static_cast<int>(std::min<std::int64_t>(kMaxCopyLength, s.end - i));
    const std::uint8_t* cur = s.at(i);
    if (limit < 4) {
      if (limit == 3) {
        const std::uint32_t h3 = hash3(three(cur));
        const std::int64_t candidate = positions_.position(last3_[h3]);
        last3_[h3] = positions_.held(i);
        if (shorter < 3 && candidate >= i - kMaxCopyDistance && candidate >= 0 &&
            namedSlot(candidate) && commonPrefix(s.at(candidate), cur, 3) == 3)
          best = {3, static_cast<std::int32_t>(i - candidate)};
      }
      return best;
    }
    const std::int64_t low = std::max<std::int64_t>(0, i - kMaxCopyDistance);
    const std::uint32_t word = four(cur);
    const std::uint32_t h = hash4(word);
    std::uint32_t* const prev = prev_.data();
    prev[i & kWindowMask] = head_[h];
    std::int64_t candidate = positions_.position(head_[h]);
    head_[h] = positions_.held(i);
    const std::uint32_t h3 = hash3(word);
    const std::int64_t latest3 = positions_.position(last3_[h3]);
    last3_[h3] = positions_.held(i);
    int length = std::max(shorter, format::kMinCopy);  // the chain gives four bytes or more
    for (int depth = kDepth; depth > 0 && candidate >= low; --depth) {
      const std::uint8_t* from = s.at(candidate);
      if (from[length] == cur[length]) {
        const int n = commonPrefix(from, cur, limit);
        if (n > length && namedSlot(candidate)) {
          length = n;
          best = {n, static_cast<std::int32_t>(i - candidate)};
          if (n == limit) break;
        }
      }
      candidate = positions_.position(prev[candidate & kWindowMask]);
    }
    if (best.length == 0 && shorter < format::kMinCopy && latest3 >= low && namedSlot(latest3)) {
      const int n = commonPrefix(s.at(latest3), cur, limit);
      if (n >= format::kMinCopy) best = {n, static_cast<std::int32_t>(i - latest3)};
    }
    return best;
  }

  // Writes the literal run from literalsFrom_ to `to`.
  void writeLiterals(const Span& s, CodeWriter& out, std::int64_t to) {
    out.literals(s.at(literalsFrom_), static_cast<std::size_t>(to - literalsFrom_));
    literalsFrom_ = to;
  }

  Positions positions_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> last3_;
  std::vector<std::uint32_t> prev_;  // by slot: the previous position with the same hash
  std::int64_t next_ = 0;            // the next position to code
  std::int64_t literalsFrom_ = 0;    // the literal run before next_ begins here
  std::int64_t misses_ = 0;          // searches in a row that found nothing
  bool carried_ = false;             // carriedMatch_ is the match for next_
  Match carriedMatch_;
};

// Every position within reach that can start a copy, in binary search trees ordered by the 18
// bytes from each position, one tree per three-byte hash. A position enters as its tree's root:
// the tree is split around it, so every node is newer than the nodes under it and a node out of
// reach ends the search. Of two positions with the same 18 bytes only the newer is kept. The
// longest match lies on the search path, beside the new position in the order, so every
// search is exact.
class MatchTree {
 public:
  MatchTree() : heads_(1u << kHashBits), sons_(2 * format::kWindowSize) {}

  // Starts an entry after one of `previous` bytes.
  void begin(std::int64_t previous) {
    if (positions_.next(previous)) std::fill(heads_.begin(), heads_.end(), 0);
  }
  // Empties the trees, to be filled again from some position on.
  void clear() { std::fill(heads_.begin(), heads_.end(), 0); }

  // The longest match for `i`, with `limit` (3 to 18) bytes of the entry left from `i` or 18;
  // enters `i` unless it is slot 8191. When fewer than 18 bytes are left the position is
  // ordered as if the entry's end were above every byte value.
  Match find(const History& history, std::int64_t i, int limit) {
    const std::uint8_t* cur = history.at(i);
    const std::uint32_t h = hash3(cur, kHashBits);
    std::int64_t node = positions_.position(heads_[h]);
    const std::int64_t low = std::max<std::int64_t>(0, i - kMaxCopyDistance);
    int lenLess = 0;  // bytes shared with the nearest node below `i` seen so far
    int lenMore = 0;  // and with the nearest above
    Match best;
    if (!namedSlot(i)) {
      // Searched but not entered.
      while (node >= low) {
        const std::uint8_t* from = history.at(node);
        int n = std::min(lenLess, lenMore);
        n += commonPrefix(from + n, cur + n, limit - n);
        if (n > best.length) best = {n, static_cast<std::int32_t>(i - node)};
        if (n == kMaxCopyLength) break;
        const std::uint32_t* pair = &sons_[static_cast<std::size_t>(2 * (node & kWindowMask))];
        if (n == limit || from[n] < cur[n]) {
          lenLess = n;
          node = positions_.position(pair[1]);
        } else {
          lenMore = n;
          node = positions_.position(pair[0]);
        }
      }
      return best.length >= format::kMinCopy ? best : Match{};
    }
    heads_[h] = positions_.held(i);
    std::uint32_t* less = &sons_[static_cast<std::size_t>(2 * (i & kWindowMask))];  // where
    std::uint32_t* more = less + 1;  // the next node below, or above, `i` hangs
    for (;;) {
      if (node < low) {
        *less = *more = 0;
        break;
      }
      const std::uint8_t* from = history.at(node);
      int n = std::min(lenLess, lenMore);
      n += commonPrefix(from + n, cur + n, limit - n);
      if (n > best.length) best = {n, static_cast<std::int32_t>(i - node)};
      std::uint32_t* pair = &sons_[static_cast<std::size_t>(2 * (node & kWindowMask))];
      if (n == kMaxCopyLength) {
        *less = pair[0];
        *more = pair[1];
        break;
      }
      if (n == limit || from[n] < cur[n]) {
        *less = positions_.held(node);
        less = &pair[1];
        node = positions_.position(pair[1]);
        lenLess = n;
      } else {
        *more = positions_.held(node);
        more = &pair[0];
        node = positions_.position(pair[0]);
        lenMore = n;
      }
    }
    return best.length >= format::kMinCopy ? best : Match{};
  }

 private:
  static constexpr int kHashBits = 14;

  Positions positions_;
  std::vector<std::uint32_t> heads_;
  std::vector<std::uint32_t> sons_;  // by slot: the subtrees below and above the position
};

// The number of leading bytes that two 24-byte strings share, from the differences of their
// words at 0, 8 and 16 (0 to 24): the first word that differs is chosen, and a bit past the
// last byte stands in for a difference in the third, so that no count is taken over no bit.
inline int sharedBytes(std::uint64_t d0, std::uint64_t d1, std::uint64_t d2) {
  constexpr std::uint64_t kPast =
      std::endian::native == std::endian::little ? std::uint64_t{1} << 63 : 1;
  const std::uint64_t word = d0 != 0 ? d0 : d1 != 0 ? d1 : d2 | kPast;
  const int before = d0 != 0 ? 0 : d1 != 0 ? 64 : 128;
  if constexpr (std::endian::native == std::endian::little) {
    return (before + std::countr_zero(word)) >> 3;
  } else {
    return (before + std::countl_zero(word)) >> 3;
  }
}

// Every position within reach, in hash chains of the positions that begin with the same three,
// four, six and eight bytes, newest first. A search is asked for the longest match only if it
// has at least `least` bytes, and looks among the positions that share that many bytes or as
// many as the longest chain that takes no more: on text a position shares its first three bytes
// with some 21 others within reach, four with 11, six with 4 and eight with 2 (most searches
// on text want 5 to 7 bytes). A search takes every position of its chain within reach, so it is
// exact, and moves on to the chain of six or eight once it has a match that long, which every
// longer one shares; of equally long matches it gives the newest. The
// chains link each position to the next older by its distance, in 16 bits, so that a chain
// and the window it points into stay in the processor's nearest cache.
class MatchChains {
 public:
  MatchChains()
      : heads3_(1u << kHashBits),
        heads4_(1u << kHashBits),
        heads6_(1u << kHashBits),
        heads8_(1u << kHashBits),
        prev3_(format::kWindowSize),
        prev4_(format::kWindowSize),
        prev6_(format::kWindowSize),
        prev8_(format::kWindowSize) {}

  // Starts an entry after one of `previous` bytes.
  void begin(std::int64_t previous) {
    if (positions_.next(previous)) {
      for (auto* heads : {&heads3_, &heads4_, &heads6_, &heads8_})
        std::fill(heads->begin(), heads->end(), 0);
    }
    debt_ = 0;
  }

  // Whether the searches have taken many more positions than text makes them take.
  bool overdrawn() const { return debt_ > kMostDebt; }

  // Enters the positions from `from` below `to`, as find() would, after a stretch in which
  // they were not: the chains then hold every position within reach of `to` again.
  void refill(const History& history, std::int64_t from, std::int64_t to) {
    for (std::int64_t p = from; p < to; ++p) {
      const int left = static_cast<int>(std::min<std::int64_t>(kMaxCopyLength, history.end() - p));
      enterAll(slotsOf(history.at(p)), p, left);
    }
    debt_ = 0;
  }

  // Enters `i` as find() does, without a search: no position within reach begins with the
  // three bytes at `i`.
  void enter(const History& history, std::int64_t i, int limit) {
    const std::uint8_t* cur = history.at(i);
    prefetchAfter(cur);
    enterAll(slotsOf(cur), i, limit);
  }

  // Enters `i`, which has `limit` (3 to 18) bytes of the entry left from it or 18, and gives its
  // longest match if that has at least `least` bytes (3 to 18), none otherwise. `hint` is a
  // position to try first (any number; taken only if within reach): the one after the source of
  // the last match found usually matches as long, less one, and when it matches `limit` bytes no
  // chain is walked. Positions at slot 8191 are entered too; searches pass over them. A position
  // enters only the chains whose prefix it holds whole: a later position, with fewer bytes left,
  // cannot match that long.
  Match find(const History& history, std::int64_t i, int limit, int least, std::int64_t hint) {
    const std::uint8_t* cur = history.at(i);
    const Slots slots = slotsOf(cur);
    prefetchAfter(cur);
    const auto [first3, first4, first6, first8] = enterAll(slots, i, limit);
    if (least > limit) return Match{};
    const std::int64_t low = std::max<std::int64_t>(0, i - kMaxCopyDistance);
    const std::uint64_t words[3] = {load64(cur), load64(cur + 8), load64(cur + 16)};
    Match best{least - 1, 0};
    if (hint >= low && hint < i && namedSlot(hint)) {
      const int n = length(history.at(hint), words, limit);
      if (n > best.length) {
        best = {n, static_cast<std::int32_t>(i - hint)};
        if (n == limit) return best;
      }
    }
    if (best.length >= 7 && limit >= 8) {
      walk(history, i, limit, low, prev8_, first8, words, best);
    } else if (best.length >= 5 && limit >= 6) {
      walk(history, i, limit, low, prev6_, first6, words, best);
    } else if (limit >= 4) {
      walk(history, i, limit, low, prev4_, first4, words, best);
    }
    if (best.length >= least) return best;
    if (least > format::kMinCopy) return Match{};
    // No match of four bytes: the newest of three, if any.
    for (std::int64_t c = first3; c >= low;
         c -= prev3_[static_cast<std::size_t>(c & kWindowMask)]) {
      if (namedSlot(c) && length(history.at(c), words, format::kMinCopy) == format::kMinCopy)
        return Match{format::kMinCopy, static_cast<std::int32_t>(i - c)};
    }
    return Match{};
  }

 private:
  static constexpr int kHashBits = 14;
  // A link to no position within reach.
  static constexpr std::uint16_t kNoLink = UINT16_MAX;

  // Where the chains of the positions that begin with the three, four, six and eight bytes at
  // `p` have their heads. Reads 8 bytes.
  struct Slots {
    std::uint32_t three, four, six, eight;
  };
  static Slots slotsOf(const std::uint8_t* p) {
    const std::uint64_t word = load64(p);
    // The first six bytes only.
    const std::uint64_t six = std::endian::native == std::endian::little ? word << 16 : word >> 16;
    std::uint32_t four;
    std::memcpy(&four, p, 4);
    return {hash3(p, kHashBits), (four * 0x9E3779B1u) >> (32 - kHashBits),
            static_cast<std::uint32_t>((six * 0x9E3779B97F4A7C15u) >> (64 - kHashBits)),
            static_cast<std::uint32_t>((word * 0x9E3779B97F4A7C15u) >> (64 - kHashBits))};
  }

  // Fetches the heads that the position after `cur` enters while this one is searched:
  // reading them is most of an entry's time otherwise. Bytes past the entry's end give some
  // slots, which is harmless.
  void prefetchAfter(const std::uint8_t* cur) const {
    const Slots next = slotsOf(cur + 1);
    __builtin_prefetch(&heads3_[next.three]);
    __builtin_prefetch(&heads4_[next.four]);
    __builtin_prefetch(&heads6_[next.six]);
    __builtin_prefetch(&heads8_[next.eight]);
  }

  // Enters `i`, with `limit` bytes left, in the chains whose prefix it holds; gives the heads
  // before it of the chains of three, four, six and eight (negative if none or not entered).
  std::array<std::int64_t, 4> enterAll(const Slots& slots, std::int64_t i, int limit) {
    return {enter(heads3_[slots.three], prev3_, i),
            limit >= 4 ? enter(heads4_[slots.four], prev4_, i) : -1,
            limit >= 6 ? enter(heads6_[slots.six], prev6_, i) : -1,
            limit >= 8 ? enter(heads8_[slots.eight], prev8_, i) : -1};
  }

  // Makes `i` the head of the chain that `head` begins, linked to the one before, which it
  // gives (negative if none).
  std::int64_t enter(std::uint32_t& head, std::vector<std::uint16_t>& prev, std::int64_t i) {
    const std::int64_t first = positions_.position(head);
    head = positions_.held(i);
    prev[static_cast<std::size_t>(i & kWindowMask)] =
        static_cast<std::uint16_t>(std::min<std::int64_t>(i - first, kNoLink));
    return first;
  }

  // The bytes `from` shares with the string whose words at 0, 8 and 16 are `words`, at most
  // `limit`.
  static int length(const std::uint8_t* from, const std::uint64_t* words, int limit) {
    return std::min(limit, sharedBytes(load64(from) ^ words[0], load64(from + 8) ^ words[1],
                                       load64(from + 16) ^ words[2]));
  }

  // Takes the positions of a chain from `first` on while they are within reach, keeping in
  // `best` the newest of the longest that are longer than it. Every position is measured
  // whole: a measure without a branch costs less than a branch on the byte after the best.
  void walk(const History& history, std::int64_t i, int limit, std::int64_t low,
            const std::vector<std::uint16_t>& prev, std::int64_t first, const std::uint64_t* words,
            Match& best) {
    Match found = best;
    std::int64_t taken = 0;
    const std::uint16_t* links = prev.data();
    for (std::int64_t c = first; c >= low; c -= links[static_cast<std::size_t>(c & kWindowMask)]) {
      ++taken;
      const int n = namedSlot(c) ? length(history.at(c), words, limit) : 0;
      if (n > found.length) {
        found = {n, static_cast<std::int32_t>(i - c)};
        if (n == limit) break;
        // `c` begins with the same six or eight bytes, and so does every position that can
        // match longer: the rest of the walk takes only those.
        if (n >= 8) {
          links = prev8_.data();
        } else if (n >= 6) {
          links = prev6_.data();
        }
      }
    }
    best = found;
    debt_ = std::max<std::int64_t>(0, debt_ + taken - kFairWalk);
  }

  // Text takes some 7 positions a search.
  static constexpr std::int64_t kFairWalk = 32;
  static constexpr std::int64_t kMostDebt = 1 << 16;

  Positions positions_;
  std::int64_t debt_ = 0;  // positions the searches took beyond kFairWalk each
  std::vector<std::uint32_t> heads3_, heads4_, heads6_, heads8_;
  std::vector<std::uint16_t> prev3_, prev4_, prev6_,
      prev8_;  // by slot: how far back the next older is
};

// kBest: the cheapest coding, as a shortest path over the entry's positions. A literal costs
// 9 bits and a copy 18 whatever its length, so from position i the steps are a literal to
// i + 1 or a copy to any of i + 3 .. i + L(i), with L(i) the longest match at i. The costs run
// forward over a window of nodes held by position; each node keeps the step that reached it
// at its least cost, the latest such step where several tie. The latest step makes the
// cheapest paths of neighbouring nodes meet soon: in a long repeat, the nodes one copy on all
// come from the last node of the cost before, where the earliest step would tile the repeat
// at as many offsets as there are nodes, paths that never meet.
//
// The codes are written as the parse goes. Every path to a later node leaves the nodes
// taken so far by a step to one of next_ .. next_ + 17, whose step no later node changes, so
// the beginning that those nodes' paths share is the start of an optimal coding whatever
// follows, and is written; the nodes before it are no longer held.
class BestCoder {
 public:
  // Positions are taken once the bytes for their match and the nodes it reaches have come.
  static constexpr std::int64_t kLookahead = kMaxCopyLength;

  BestCoder() : latest_(std::size_t{1} << kLatestBits) { resize(kInitialNodes); }

  // Starts an entry after one of `previous` bytes.
  void begin(std::int64_t previous) {
    // Positions from before would only make some searches run that find nothing, but whether
    // a search runs decides when the trees take over: the codes would depend on the entries
    // coded before.
    std::fill(latest_.begin(), latest_.end(), 0);
    chains_.begin(previous);
    tree_.begin(previous);
    trees_ = false;
    next_ = 0;
    written_ = 0;
    base_ = 0;
    peak_ = 0;
    nextSettle_ = kSettleStride;
    reach_ = 0;
    hint_ = -1;
    cost_[0] = 0;
    step_[0] = 0;
    for (std::int64_t k = 1; k <= kMaxCopyLength; ++k) cost_[k] = kUnreachedGap;
  }
  std::int64_t next() const { return next_; }
  std::int64_t peakPending() const { return peak_; }

  void run(const History& history, CodeWriter& out, bool ended) {
    const std::int64_t end = history.end();
    const std::int64_t stop = ended ? end : end - kLookahead;
    while (next_ < stop) {
      // Taking a position sets the node kMaxCopyLength on.
      if (next_ + kMaxCopyLength >= base_ + capacity_) makeRoom();
      const std::int64_t until = std::min({stop, nextSettle_, base_ + capacity_ - kMaxCopyLength});
      for (; next_ < until; ++next_) take(history, next_, end);
      if (next_ >= nextSettle_) {
        settle(out);
        // At settling points only, which the bytes alone place, so that the codes do not
        // depend on how the entry is cut.
        if (next_ - written_ >= kMostPending) restart(out);
        nextSettle_ = next_ + kSettleStride;
      }
    }
    if (ended) write(out, next_);
  }

 private:
  // In units of 9 bits, held modulo 256: the nodes a step from the taken ones can reach cost
  // at most two more than the next to take, so their differences from it tell them apart.
  static constexpr std::uint8_t kLiteralCost = 1;
  static constexpr std::uint8_t kCopyCost = 2;
  // A node no step has reached costs this much more than the position taken as it entered the
  // reach of steps: still more than a copy from any position taken before a step reaches it.
  static constexpr std::uint8_t kUnreachedGap = 64;
  static constexpr std::int64_t kSettleStride = 1024;
  // Positions the trees search before the chains are tried again: chains that overdraw again
  // at once cost a small part of a stretch, and the window that refills them is an eighth.
  static constexpr std::int64_t kTreeStretch = std::int64_t{1} << 16;
  // The costs or steps of the nodes 3 to 18 on from a position (GCC and Clang vectors).
  typedef std::uint8_t Lanes __attribute__((vector_size(16)));
  static constexpr std::int64_t kInitialNodes = 8192;
  // The most positions held unsettled (5 MiB of nodes). No bytes seen keep the cheapest paths
  // apart for more than a few thousand positions, but nothing proves that none can: past this,
  // the parse is cut (restart()), so that memory stays bounded whatever the entry holds.
  static constexpr std::int64_t kMostPending = std::int64_t{1} << 20;

  void resize(std::int64_t capacity) {
    capacity_ = capacity;
    const auto n = static_cast<std::size_t>(capacity);
    cost_.resize(n);
    step_.resize(n);
    distance_.resize(n);
    byte_.resize(n);
    order_.reserve(n);
  }
  // Drops the nodes before written_, which no path needs again, or makes the window larger
  // when they are few.
  void makeRoom() {
    const std::int64_t drop = written_ - base_;
    const std::int64_t keep = next_ + kMaxCopyLength - written_;  // written_ .. next_ + 17
    if (keep > capacity_ / 2) resize(2 * capacity_);
    const auto from = static_cast<std::size_t>(drop), count = static_cast<std::size_t>(keep);
    std::memmove(cost_.data(), cost_.data() + from, count * sizeof(cost_[0]));
    std::memmove(step_.data(), step_.data() + from, count * sizeof(step_[0]));
    std::memmove(distance_.data(), distance_.data() + from, count * sizeof(distance_[0]));
    std::memmove(byte_.data(), byte_.data() + from, count * sizeof(byte_[0]));
    base_ = written_;
  }

  // Where the chains' searches have taken many more positions than text makes them take
  // (bytes in which many positions share their first bytes and few share 18: a search can
  // take the whole window), the trees take over for kTreeStretch positions, filled with the
  // window behind i and i itself. Then the chains are tried again: a large entry seldom holds
  // such bytes throughout (a table in a long text), and the chains are faster everywhere else.
  void toTrees(const History& history, std::int64_t i) {
    trees_ = true;
    treesUntil_ = i + kTreeStretch;
    tree_.clear();
    for (std::int64_t p = std::max<std::int64_t>(0, i - kMaxCopyDistance); p <= i; ++p) {
      const int left = static_cast<int>(std::min<std::int64_t>(kMaxCopyLength, history.end() - p));
      tree_.find(history, p, left);
    }
  }

  // Makes `i` the latest position taken of its three-byte hash; true when it is the only one
  // within reach: then no position within reach begins with its three bytes, and it has no
  // match. (A position held by its last 16 bits may seem within reach when it is not, never
  // the other way.) Data compressed already is mostly such positions, which need no search.
  bool latestTaken(const History& history, std::int64_t i) {
    const std::uint8_t* cur = history.at(i);
    __builtin_prefetch(&latest_[hash3(cur + 2, kLatestBits)]);
    const std::uint32_t h = hash3(cur, kLatestBits);
    const auto distance = static_cast<std::uint16_t>(static_cast<std::uint16_t>(i) - latest_[h]);
    latest_[h] = static_cast<std::uint16_t>(i);
    return distance == 0 || distance > kMaxCopyDistance;
  }

  // Takes position i, whose node's cost is final: offers its steps to the nodes after it.
  void take(const History& history, std::int64_t i, std::int64_t end) {
    const int limit = static_cast<int>(std::min<std::int64_t>(kMaxCopyLength, end - i));
    // Only a copy reaching past every earlier one is offered (below): shorter matches are not
    // looked for.
    const int least = static_cast<int>(std::max<std::int64_t>(format::kMinCopy, reach_ - i + 1));
    Match match;
    if (limit >= format::kMinCopy) {
      const bool alone = latestTaken(history, i);
      if (trees_ && i >= treesUntil_) {
        trees_ = false;
        chains_.refill(history, i - kMaxCopyDistance, i);
      }
      if (trees_) {
        match = tree_.find(history, i, limit);
      } else if (alone) {
        chains_.enter(history, i, limit);
      } else {
        match = chains_.find(history, i, limit, least, hint_);
        if (chains_.overdrawn()) toTrees(history, i);
      }
    }
    hint_ = match.length > 0 ? i - match.distance + 1 : hint_ + 1;
    const auto at = static_cast<std::size_t>(i - base_);
    std::uint8_t* const cost = cost_.data() + at;
    std::uint8_t* const step = step_.data() + at;
    distance_[at] = static_cast<std::uint16_t>(match.distance);
    byte_[at] = *history.at(i);
    const std::uint8_t here = cost[0];
    cost[kMaxCopyLength] = static_cast<std::uint8_t>(here + kUnreachedGap);  // enters the reach
    // A copy from here reaching no further than one from a position before costs no less
    // (costs never fall from node to node): it is not offered.
    if (match.length >= format::kMinCopy && i + match.length > reach_) {
      reach_ = i + match.length;
      const auto copy = static_cast<std::uint8_t>(here + kCopyCost);
      // The 16 nodes a copy reaches, as one vector of bytes.
      Lanes lanes, steps;
      std::memcpy(&lanes, cost + format::kMinCopy, sizeof lanes);
      std::memcpy(&steps, step + format::kMinCopy, sizeof steps);
      const Lanes lengths = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
      const Lanes better = reinterpret_cast<Lanes>(
          (lengths <= static_cast<std::uint8_t>(match.length)) & (lanes - here >= kCopyCost));
      lanes = (lanes & ~better) | (copy & better);
      steps = (steps & ~better) | (lengths & better);
      std::memcpy(cost + format::kMinCopy, &lanes, sizeof lanes);
      std::memcpy(step + format::kMinCopy, &steps, sizeof steps);
    }
    // Without a branch: on text the literal wins about as often as not.
    const auto literal = static_cast<std::uint8_t>(
        -static_cast<int>(static_cast<std::uint8_t>(cost[1] - here) >= kLiteralCost));
    cost[1] = static_cast<std::uint8_t>((cost[1] & ~literal) | ((here + kLiteralCost) & literal));
    step[1] = static_cast<std::uint8_t>((step[1] & ~literal) | (1 & literal));
  }

  // Writes the beginning that the paths of the nodes next_ .. next_ + 17 share.
  void settle(CodeWriter& out) {
    std::int64_t ends[kMaxCopyLength];
    int count = 0;
    const std::uint8_t least = cost_[static_cast<std::size_t>(next_ - base_)];
    for (std::int64_t k = next_; k < next_ + kMaxCopyLength; ++k) {
      if (static_cast<std::uint8_t>(cost_[static_cast<std::size_t>(k - base_)] - least) <=
          kCopyCost)
        ends[count++] = k;
    }
    // Step the latest back until all are one; ends stay in increasing order, equal ones
    // merged.
    while (count > 1) {
      const std::int64_t last = ends[count - 1];
      const std::int64_t from = last - step_[static_cast<std::size_t>(last - base_)];
      int j = count - 1;
      while (j > 0 && ends[j - 1] > from) {
        ends[j] = ends[j - 1];
        --j;
      }
      if (j > 0 && ends[j - 1] == from) {
        for (int m = j; m < count - 1; ++m) ends[m] = ends[m + 1];
        --count;
      } else {
        ends[j] = from;
      }
    }
    peak_ = std::max(peak_, next_ + kMaxCopyLength - written_);
    write(out, ends[0]);
  }

  // Writes the cheapest coding up to next_, whose cost is final, and parses on from there as
  // from the start of an entry with this history: the steps already offered past next_ are
  // dropped. The codes stay exact and conservative; only their count may pass the optimum by
  // a little, where the paths ran apart this long.
  void restart(CodeWriter& out) {
    write(out, next_);
    const auto at = static_cast<std::size_t>(next_ - base_);
    for (std::size_t k = 1; k < kMaxCopyLength; ++k)
      cost_[at + k] = static_cast<std::uint8_t>(cost_[at] + kUnreachedGap);
    reach_ = next_;
  }

  // Writes the codes of node `to`'s path after written_.
  void write(CodeWriter& out, std::int64_t to) {
    order_.clear();
    for (std::int64_t k = to; k > written_; k -= step_[static_cast<std::size_t>(k - base_)])
      order_.push_back(static_cast<std::int32_t>(k - base_));
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
      const int length = step_[static_cast<std::size_t>(*it)];
      const auto from = static_cast<std::size_t>(*it - length);
      if (length == 1) {
        // A run of literals at once: their bytes lie side by side.
        auto last = it;
        while (last + 1 != order_.rend() && step_[static_cast<std::size_t>(*(last + 1))] == 1)
          ++last;
        out.literals(&byte_[from], static_cast<std::size_t>(last - it) + 1);
        it = last;
      } else {
        const std::int64_t at = base_ + static_cast<std::int64_t>(from);
        out.copy(at - distance_[from], length);
      }
    }
    written_ = to;
  }

  static constexpr int kLatestBits = 16;

  std::vector<std::uint16_t> latest_;  // by three-byte hash: the latest position taken, 16 bits
  MatchChains chains_;
  MatchTree tree_;
  bool trees_ = false;           // the trees find the matches, not the chains
  std::int64_t treesUntil_ = 0;  // the position from which the chains take over again
  // By node or position, from base_: the least cost so far (final up to next_), the step that
  // gave it (its length: a literal or a copy from that many bytes back), the distance of the
  // longest match and the byte there.
  std::vector<std::uint8_t> cost_;
  std::vector<std::uint8_t> step_;
  std::vector<std::uint16_t> distance_;
  std::vector<std::uint8_t> byte_;
  std::vector<std::int32_t> order_;
  std::int64_t capacity_ = 0;
  std::int64_t base_ = 0;     // the first position held
  std::int64_t next_ = 0;     // the next position to take; nodes up to it have final costs
  std::int64_t written_ = 0;  // the node the written codes reach
  std::int64_t nextSettle_ = 0;
  std::int64_t peak_ = 0;
  std::int64_t reach_ = 0;  // the furthest node a copy from a position taken reaches
  std::int64_t hint_ = -1;
};

}  // namespace

// Only the level's own coder, and the history only for the levels that look back.
struct EntryEncoder::State {
  explicit State(CompressionLevel level) {
    switch (level) {
      case CompressionLevel::kStore:
        store = std::make_unique<StoreCoder>();
        break;
      case CompressionLevel::kFast:
        history = std::make_unique<History>();
        fast = std::make_unique<FastCoder>();
        break;
      case CompressionLevel::kBest:
        history = std::make_unique<History>();
        best = std::make_unique<BestCoder>();
        break;
    }
  }
  void start() {
    out.begin();
    if (store) store->begin();
    if (fast) fast->begin(history->end());
    if (best) best->begin(history->end());
    if (history) history->reset();
    inEntry = true;
  }
  template <typename Coder>
  void feed(Coder& coder, const std::uint8_t* data, std::size_t size) {
    while (size > 0 && !out.refused()) {
      const std::size_t taken = history->append(data, size, coder.next());
      data += taken;
      size -= taken;
      coder.run(*history, out, false);
    }
  }

  CodeWriter out;
  std::unique_ptr<History> history;
  std::unique_ptr<StoreCoder> store;
  std::unique_ptr<FastCoder> fast;
  std::unique_ptr<BestCoder> best;
  bool inEntry = false;  // a piece has come since the last finish()
};

EntryEncoder::EntryEncoder(CompressionLevel level) : state_(std::make_unique<State>(level)) {}
EntryEncoder::~EntryEncoder() = default;

bool EntryEncoder::code(const std::uint8_t* data, std::size_t size, CodedSink& sink,
                        std::uint32_t& checksum) {
  State& s = *state_;
  if (!s.inEntry) s.start();
  s.out.attach(sink, checksum);
  if (s.store) s.store->write(s.out, data, size);
  if (s.fast) s.feed(*s.fast, data, size);
  if (s.best) s.feed(*s.best, data, size);
  if (s.out.refused()) s.inEntry = false;
  return !s.out.refused();
}

bool EntryEncoder::finish(CodedSink& sink, std::uint32_t& checksum) {
  State& s = *state_;
  if (!s.inEntry) return true;  // an empty entry has no coded bytes
  s.out.attach(sink, checksum);
  if (s.store) s.store->finish(s.out);
  if (s.fast) s.fast->run(*s.history, s.out, true);
  if (s.best) s.best->run(*s.history, s.out, true);
  s.out.finish();
  s.inEntry = false;
  return !s.out.refused();
}

std::int64_t EntryEncoder::peakPending() const {
  return state_->best ? state_->best->peakPending() : 0;
}

EncodedEntry encode(CompressionLevel level, std::span<const std::uint8_t> data) {
  EncodedEntry entry;
  VectorSink sink(entry.bytes);
  EntryEncoder encoder(level);
  encoder.code(data.data(), data.size(), sink, entry.checksum);
  encoder.finish(sink, entry.checksum);
  return entry;
}

}  // namespace datrepack
