// The best level's search for its longest matches, over a window of trees: exact where the
// chains would take too many positions. Internal to the entry encoder; the parse inlines it.
#ifndef DATREPACK_ARCHIVE_MATCH_TREE_H_
#define DATREPACK_ARCHIVE_MATCH_TREE_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/archive_format.h"
#include "archive/encoder_history.h"

namespace datrepack::coding {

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

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_MATCH_TREE_H_
