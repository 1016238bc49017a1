/*
 * Codes an entry as literals and copies while its bytes arrive. begin() resets the state, then
 * run() goes on from where it stopped: the position, the pending literals, the miss count and a
 * carried match survive between calls. A round of run() takes a match from find() or the carried
 * one, then passes over bytes or writes a copy. find() enters the position it searches, insert()
 * the ones after it.
 */
#include "archive/fast_coder.h"

#include <algorithm>

namespace datrepack::coding {

void FastCoder::begin(std::int64_t previous) {
  if (positions_.next(previous)) {
    // prev_ needs no clearing: a walk starts at a head, and a position's link is written when it
    // enters.
    std::fill(head_.begin(), head_.end(), 0);
    std::fill(last3_.begin(), last3_.end(), 0);
  }
  next_ = 0;
  literalsFrom_ = 0;
  misses_ = 0;
  carried_ = false;
}

inline void FastCoder::insert(const Span& s, std::int64_t from, std::int64_t to) {
  std::uint32_t* const head = head_.data();
  std::uint32_t* const last3 = last3_.data();
  std::uint32_t* const prev = prev_.data();
  const std::uint8_t* at = s.at(from);
  std::int64_t p = from;
  // Four bytes from p must lie below s.end: with an end of 100 the last such position is 96.
  // Position 97 enters only the three-byte table, 98 and 99 neither.
  for (const std::int64_t whole = std::min(to, s.end - 3); p < whole; ++p, ++at) {
    const std::uint32_t word = four(at);
    const std::uint32_t h = hash4(word);
    prev[p & kWindowMask] = head[h];
    head[h] = positions_.held(p);
    last3[hash3(word)] = positions_.held(p);
  }
  for (; p < to && p + 3 <= s.end; ++p, ++at) last3[hash3(three(at))] = positions_.held(p);
}

inline Match FastCoder::find(const Span& s, std::int64_t i, int shorter) {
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
  // The old head is linked and read before `i` replaces it; otherwise the walk would begin at `i`
  // itself.
  prev[i & kWindowMask] = head_[h];
  std::int64_t candidate = positions_.position(head_[h]);
  head_[h] = positions_.held(i);
  const std::uint32_t h3 = hash3(word);
  const std::int64_t latest3 = positions_.position(last3_[h3]);
  last3_[h3] = positions_.held(i);
  int length = std::max(shorter, format::kMinCopy);  // the chain gives four bytes or more
  for (int depth = kDepth; depth > 0 && candidate >= low; --depth) {
    const std::uint8_t* from = s.at(candidate);
    // A longer match must also agree at index `length`, so this one comparison spares measuring
    // candidates that cannot win.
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

inline bool FastCoder::stretchBack(const Span& s, CodeWriter& out, std::int64_t i,
                                   const Match& match) {
  // Stops at literals already written and at the longest copy: with a limit of 18, a match of 5
  // can gain at most 13 bytes.
  const std::int64_t least = std::max(literalsFrom_, i - (kMaxCopyLength - match.length));
  std::int64_t from = i;
  while (from > least && from - 1 - match.distance >= 0 &&
         *s.at(from - 1) == *s.at(from - 1 - match.distance) &&
         namedSlot(from - 1 - match.distance))
    --from;
  // Nothing has been entered or written yet, so run() can go on with the unstretched match.
  if (from == i) return false;
  insert(s, i + 1, i + match.length);
  writeLiterals(s, out, from);
  out.copy(from - match.distance, match.length + static_cast<int>(i - from));
  next_ = i + match.length;
  literalsFrom_ = next_;
  misses_ = 0;
  return true;
}

void FastCoder::run(const History& history, CodeWriter& out, bool ended) {
  const Span s{history.at(history.base()), history.base(), history.end()};
  const std::int64_t stop = ended ? s.end : s.end - kLookahead;
  while (next_ < stop) {
    const std::int64_t i = next_;
    // A carried match's position was entered by the look-ahead; searching it again would link it
    // to itself.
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
    // Positions were passed over: the copy may begin some bytes before this one.
    if (misses_ > (std::int64_t{1} << kStepShift) && stretchBack(s, out, i, match)) continue;
    misses_ = 0;
    if (match.length < kLazyBelow && i + 1 < s.end) {
      const Match ahead = find(s, i + 1, match.length);
      if (ahead.length > match.length) {
        // The byte at `i` stays in the pending run, and the next round may put the longer match
        // off in turn.
        next_ = i + 1;
        carried_ = true;
        carriedMatch_ = ahead;
        continue;
      }
      // The two searches have entered `i` and `i + 1` already.
      insert(s, i + 2, i + match.length);
    } else {
      insert(s, i + 1, i + match.length);
    }
    writeLiterals(s, out, i);
    out.copy(i - match.distance, match.length);
    next_ = i + match.length;
    literalsFrom_ = next_;
  }
  // Until the entry ends the run stays pending, as a copy found in the next call may still stretch
  // back over it.
  if (ended) writeLiterals(s, out, next_);
}

}  // namespace datrepack::coding
