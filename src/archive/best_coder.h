// The best level: an optimal parse over the matches that the chains and the trees find.
// Internal to the entry encoder.
#ifndef DATREPACK_ARCHIVE_BEST_CODER_H_
#define DATREPACK_ARCHIVE_BEST_CODER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/code_writer.h"
#include "archive/encoder_history.h"
#include "archive/match_chains.h"
#include "archive/match_tree.h"

namespace datrepack::coding {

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
  void begin(std::int64_t previous);
  std::int64_t next() const { return next_; }
  std::int64_t peakPending() const { return peak_; }
  // Codes the positions that can be coded; `ended` when the entry has no more bytes.
  void run(const History& history, CodeWriter& out, bool ended);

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

  void resize(std::int64_t capacity);
  // Drops the nodes before written_, which no path needs again, or makes the window larger
  // when they are few.
  void makeRoom();
  // Where the chains' searches have taken many more positions than text makes them take
  // (bytes in which many positions share their first bytes and few share 18: a search can
  // take the whole window), the trees take over for kTreeStretch positions, filled with the
  // window behind i and i itself. Then the chains are tried again: a large entry seldom holds
  // such bytes throughout (a table in a long text), and the chains are faster everywhere else.
  void toTrees(const History& history, std::int64_t i);
  // Makes `i` the latest position taken of its three-byte hash; true when it is the only one
  // within reach: then no position within reach begins with its three bytes, and it has no
  // match. (A position held by its last 16 bits may seem within reach when it is not, never
  // the other way.) Data compressed already is mostly such positions, which need no search.
  // Inlined into take().
  inline bool latestTaken(const History& history, std::int64_t i);
  // Takes position i, whose node's cost is final: offers its steps to the nodes after it.
  // Inlined into run().
  inline void take(const History& history, std::int64_t i, std::int64_t end);
  // Writes the beginning that the paths of the nodes next_ .. next_ + 17 share.
  void settle(CodeWriter& out);
  // Writes the cheapest coding up to next_, whose cost is final, and parses on from there as
  // from the start of an entry with this history: the steps already offered past next_ are
  // dropped. The codes stay exact and conservative; only their count may pass the optimum by
  // a little, where the paths ran apart this long.
  void restart(CodeWriter& out);
  // Writes the codes of node `to`'s path after written_.
  void write(CodeWriter& out, std::int64_t to);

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

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_BEST_CODER_H_
