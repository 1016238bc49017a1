// The fast level: hash chains of bounded depth with one step of lazy look-ahead. Internal to
// the entry encoder.
#ifndef DATREPACK_ARCHIVE_FAST_CODER_H_
#define DATREPACK_ARCHIVE_FAST_CODER_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/archive_format.h"
#include "archive/code_writer.h"
#include "archive/encoder_history.h"

namespace datrepack::coding {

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
  void begin(std::int64_t previous);
  // The first byte still needed: the start of the literal run not yet written.
  std::int64_t next() const { return literalsFrom_; }

  // Codes the positions that can be coded; `ended` when the entry has no more bytes.
  void run(const History& history, CodeWriter& out, bool ended);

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
  // pass over them. Every position is entered once, in order. Inlined into run().
  inline void insert(const Span& s, std::int64_t from, std::int64_t to);
  // Enters `i` and returns the longest match for it longer than `shorter`: among the last
  // kDepth chain entries within reach, or failing one of four bytes, the latest three-byte
  // one. Inlined into run().
  inline Match find(const Span& s, std::int64_t i, int shorter);
  // For a copy found at `i` after positions were passed over: when it also matches some of the
  // bytes before `i`, writes it from the first of them and returns true. Inlined into run().
  inline bool stretchBack(const Span& s, CodeWriter& out, std::int64_t i, const Match& match);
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

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_FAST_CODER_H_
