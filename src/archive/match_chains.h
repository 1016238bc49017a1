// The best level's search for its longest matches, over hash chains. Internal to the entry
// encoder; the parse inlines it.
#ifndef DATREPACK_ARCHIVE_MATCH_CHAINS_H_
#define DATREPACK_ARCHIVE_MATCH_CHAINS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/archive_format.h"
#include "archive/encoder_history.h"

namespace datrepack::coding {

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

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_MATCH_CHAINS_H_
