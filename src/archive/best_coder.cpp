#include "archive/best_coder.h"

#include <algorithm>
#include <cstring>

namespace datrepack::coding {

void BestCoder::begin(std::int64_t previous) {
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

void BestCoder::resize(std::int64_t capacity) {
  capacity_ = capacity;
  const auto n = static_cast<std::size_t>(capacity);
  cost_.resize(n);
  step_.resize(n);
  distance_.resize(n);
  byte_.resize(n);
  order_.reserve(n);
}

void BestCoder::makeRoom() {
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

void BestCoder::toTrees(const History& history, std::int64_t i) {
  trees_ = true;
  treesUntil_ = i + kTreeStretch;
  tree_.clear();
  for (std::int64_t p = std::max<std::int64_t>(0, i - kMaxCopyDistance); p <= i; ++p) {
    const int left = static_cast<int>(std::min<std::int64_t>(kMaxCopyLength, history.end() - p));
    tree_.find(history, p, left);
  }
}

inline bool BestCoder::latestTaken(const History& history, std::int64_t i) {
  const std::uint8_t* cur = history.at(i);
  __builtin_prefetch(&latest_[hash3(cur + 2, kLatestBits)]);
  const std::uint32_t h = hash3(cur, kLatestBits);
  const auto distance = static_cast<std::uint16_t>(static_cast<std::uint16_t>(i) - latest_[h]);
  latest_[h] = static_cast<std::uint16_t>(i);
  return distance == 0 || distance > kMaxCopyDistance;
}

inline void BestCoder::take(const History& history, std::int64_t i, std::int64_t end) {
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

void BestCoder::settle(CodeWriter& out) {
  std::int64_t ends[kMaxCopyLength];
  int count = 0;
  const std::uint8_t least = cost_[static_cast<std::size_t>(next_ - base_)];
  for (std::int64_t k = next_; k < next_ + kMaxCopyLength; ++k) {
    if (static_cast<std::uint8_t>(cost_[static_cast<std::size_t>(k - base_)] - least) <= kCopyCost)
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

void BestCoder::restart(CodeWriter& out) {
  write(out, next_);
  const auto at = static_cast<std::size_t>(next_ - base_);
  for (std::size_t k = 1; k < kMaxCopyLength; ++k)
    cost_[at + k] = static_cast<std::uint8_t>(cost_[at] + kUnreachedGap);
  reach_ = next_;
}

void BestCoder::write(CodeWriter& out, std::int64_t to) {
  order_.clear();
  for (std::int64_t k = to; k > written_; k -= step_[static_cast<std::size_t>(k - base_)])
    order_.push_back(static_cast<std::int32_t>(k - base_));
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    const int length = step_[static_cast<std::size_t>(*it)];
    const auto from = static_cast<std::size_t>(*it - length);
    if (length == 1) {
      // A run of literals at once: their bytes lie side by side.
      auto last = it;
      while (last + 1 != order_.rend() && step_[static_cast<std::size_t>(*(last + 1))] == 1) ++last;
      out.literals(&byte_[from], static_cast<std::size_t>(last - it) + 1);
      it = last;
    } else {
      const std::int64_t at = base_ + static_cast<std::int64_t>(from);
      out.copy(at - distance_[from], length);
    }
  }
  written_ = to;
}

void BestCoder::run(const History& history, CodeWriter& out, bool ended) {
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

}  // namespace datrepack::coding
