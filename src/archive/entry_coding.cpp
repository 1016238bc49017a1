#include "archive/entry_coding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The bit-deposit literal coder: built for every x86-64 target with a compiler that can build
// one function for BMI2 alone, so that the program itself still runs on any x86-64.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DATREPACK_BIT_DEPOSIT 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "archive/archive_format.h"
#include "archive/archive_test_hooks.h"

namespace datrepack {
namespace {

constexpr std::uint32_t kPositionMask = (1u << format::kPositionBits) - 1;

// Eight literal codes are 72 bits: the first 64 hold the eight flags (bits 63, 54, ..., 9, 0)
// and the bytes b0..b6 (b_k in bits 62 - 9k down to 55 - 9k); the last 8 are b7.
constexpr std::uint64_t kEightFlags = (1ull << 63) | (1ull << 54) | (1ull << 45) | (1ull << 36) |
                                      (1ull << 27) | (1ull << 18) | (1ull << 9) | 1ull;

// The bits of b_k for every k whose shift has `bit` set, at the place b_k holds after the
// shifts by the lower bits of k.
constexpr std::uint64_t fieldsMoving(int bit) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 7; ++k) {
    if ((k & bit) == 0) continue;
    const int place = 55 - 9 * k + 1 + (k & (bit - 1));  // lowest bit of b_k by now
    mask |= std::uint64_t{0xFF} << place;
  }
  return mask;
}

// b0..b6 of eight literal codes, packed into bytes 7 down to 1 of the result: b_k moves left by
// k + 1, by 1 for all, then by 1, 2 and 4 for the k with that bit set. Between the moves every
// two fields stay at least eight bits apart, so none overwrites another.
inline std::uint64_t packSevenLiterals(std::uint64_t top) {
  std::uint64_t x = (top & ~kEightFlags) << 1;
  for (int bit = 1; bit <= 4; bit <<= 1) {
    const std::uint64_t moving = fieldsMoving(bit);
    x = (x & ~moving) | ((x & moving) << bit);
  }
  return x;
}

// A copy from window position `position` when the entry's output position is `at + base`
// reads the byte produced `distance` places earlier: slot (position - 1 + k) holds the byte of
// output position at + base + k - distance, where distance = 1 + ((at + base - position) mod
// 8192). The buffer keeps at least 8192 bytes before `at`, zeros before the entry's start, so
// every such byte is there.
inline void copyFromWindow(std::uint8_t* out, std::int64_t at, std::int64_t base,
                           std::uint32_t position, std::int64_t length, std::int64_t limit) {
  const std::int64_t distance = 1 + ((at + base - position) & kPositionMask);
  const std::uint8_t* from = out + at - distance;
  std::uint8_t* to = out + at;
  if (distance >= 16 && at + 24 <= limit) {
    // The second piece reads at most up to to + 7, written by the first.
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 8);
    return;
  }
  if (distance >= 8 && at + 24 <= limit) {
    // Each 8-byte piece reads only bytes written before it; what lands past `length` lies in
    // the part of the buffer still to be produced and is written again later.
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    std::memcpy(to + 16, from + 16, 8);
    return;
  }
  const std::int64_t count = std::min(length, limit - at);
  for (std::int64_t k = 0; k < count; ++k) to[k] = from[k];
}

#if defined(__SSE2__)
// Sixteen literal codes (two runs of eight, 144 bits) at once. Code k of a run of eight that
// starts `shift` bits into byte p[0] begins at bit 9k + shift: in byte k + (k + shift) / 8, at
// bit (k + shift) % 8 from its top. Every 16-bit lane gets the two bytes from there, and is
// multiplied by 2 to the power of that bit, so that the flag lands in the lane's top bit and
// the literal's byte right under it. The tables are per shift: which lanes start one byte
// further, and by what each lane is multiplied.
struct LiteralLanes {
  alignas(16) std::uint16_t later[8][8];
  alignas(16) std::uint16_t factor[8][8];
};

constexpr LiteralLanes makeLiteralLanes() {
  LiteralLanes lanes{};
  for (int shift = 0; shift < 8; ++shift) {
    for (int k = 0; k < 8; ++k) {
      lanes.later[shift][k] = k + shift >= 8 ? 0xFFFF : 0;
      lanes.factor[shift][k] = static_cast<std::uint16_t>(1u << ((k + shift) & 7));
    }
  }
  return lanes;
}

constexpr LiteralLanes kLiteralLanes = makeLiteralLanes();

// The eight codes of the run at `p`, each in a lane with its flag in the top bit.
inline __m128i literalLanes(const std::uint8_t* p, __m128i later, __m128i factor) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_srli_si128(v0, 1);
  const __m128i v2 = _mm_srli_si128(v0, 2);
  const __m128i here = _mm_unpacklo_epi8(v1, v0);   // lane k: p[k] p[k + 1]
  const __m128i ahead = _mm_unpacklo_epi8(v2, v1);  // lane k: p[k + 1] p[k + 2]
  const __m128i pairs = _mm_or_si128(_mm_and_si128(later, ahead), _mm_andnot_si128(later, here));
  return _mm_mullo_epi16(pairs, factor);
}

// Takes literal codes sixteen at a time while the next sixteen codes are all literal codes,
// `at` is below `stop` and sixteen more bytes fit before `limit`; returns the new `at`. A run of
// sixteen is 144 bits, 18 whole bytes, so over a run the codes keep their place in the byte
// and the lane tables are loaded once.
inline std::int64_t sixteenLiterals(BitReader::Cursor& cursor, std::uint8_t* out, std::int64_t at,
                                    std::int64_t stop, std::int64_t limit) {
  for (;;) {
    int shift;
    const std::uint8_t* const start = cursor.ahead(64, shift);
    const std::uint8_t* const last = start + cursor.availableBytes() - 32;  // reads 25 bytes
    const __m128i later =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kLiteralLanes.later[shift]));
    const __m128i factor =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kLiteralLanes.factor[shift]));
    const std::uint8_t* p = start;
    bool other = false;  // a code other than a literal code is among the next sixteen
    while (at + 16 <= limit && at < stop && p <= last) {
      const __m128i first = literalLanes(p, later, factor);
      const __m128i second = literalLanes(p + 9, later, factor);
      const int flags = _mm_movemask_epi8(_mm_and_si128(first, second));
      if ((flags & 0xAAAA) != 0xAAAA) {
        other = true;
        break;
      }
      const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(first, first), 8),
                                             _mm_srli_epi16(_mm_add_epi16(second, second), 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
      p += 18;  // sixteen codes of nine bits
      at += 16;
    }
    cursor.advance((p - start) * 8);
    if (other || at + 16 > limit || at >= stop) return at;
  }
}
#endif

// ---- The block path: 64 units of nine bits at a time.
//
// Every code is one unit (a literal code) or two (a copy code or the end code), so the codes of
// an entry start on nine-bit units. A block is the 64 units from a code's start: 576 bits, 72
// bytes. Which of its units start a code follows from their top bits alone, for all 64 at once
// (unitsStartingCodes()); the literal bytes of the block sit packed in unit order, so that the
// literal codes between two copy codes are one run of bytes, moved in fixed pieces. The walk
// then costs a step per copy code, not per code, with no branch on a code's kind.

constexpr int kBlockUnits = 64;
// The most bytes a block yields: 32 copy codes and one literal code over units 0 to 64 (a copy
// code that starts at unit 63 takes unit 64 along).
constexpr std::int64_t kBlockMostBytes = 32 * (format::kMinCopy + 15) + 1;
// The bytes of coded data a block reads from its first byte: the lanes of units 64 to 71, of
// which unit 64 completes a copy code at unit 63.
constexpr std::int64_t kBlockReadBytes = 88;
// How far past the last byte a block produces its fixed moves may store.
constexpr std::int64_t kBlockStoreSlack = 32;

constexpr std::uint64_t kEvenUnits = 0x5555555555555555ull;

// The units of a block that start a code, given `zero`, the units whose top bit is 0, for a
// block whose first unit starts one. A unit with a 0 on top that starts a code begins a copy
// code (or the end code) and takes the next unit along, which then starts no code whatever its
// top bit. Along a run of such units that begins at unit s, the units s, s + 2, s + 4 ... start
// codes and the ones between do not; the unit after a run of odd length is taken along too. So
// within and just after a run, the units whose distance from s is odd are the ones taken along.
// Adding the bit of s to the run clears the run and carries into the unit after it, so that
// zero ^ (zero + s) is the run and the unit after it, of which those of the other parity than s
// are taken along. Runs that begin on even units and runs that begin on odd ones are added
// apart, the two carries never meeting: each stops on a unit with a 1 on top.
constexpr std::uint64_t unitsStartingCodes(std::uint64_t zero) {
  const std::uint64_t runStarts = zero & ~(zero << 1);
  const std::uint64_t evenStarts = runStarts & kEvenUnits;
  const std::uint64_t oddStarts = runStarts & ~kEvenUnits;
  const std::uint64_t takenAlong =
      ((zero ^ (zero + evenStarts)) & ~kEvenUnits) | ((zero ^ (zero + oddStarts)) & kEvenUnits);
  return ~takenAlong;
}

// A block's units: bit i of `topBits` is the top bit of unit i, and byte i of `low` its low
// eight bits (the byte of a literal code); `position` and `length` are the window position and
// the copy length of a copy code that would start at unit i, taken from units i and i + 1.
// `low` has room for moves of 32 bytes from any unit.
struct BlockUnits {
  std::uint64_t topBits;
  alignas(16) std::uint8_t low[kBlockUnits + 32];
  alignas(16) std::uint16_t position[kBlockUnits];
  alignas(16) std::uint8_t length[kBlockUnits];
};

#if defined(__SSE2__)
// The block of units that begins `shift` bits into p[0]. Each eight units are nine bytes, so
// that every group of eight begins at the same bit of its byte and takes the same lane tables.
inline void expandBlock(const std::uint8_t* p, int shift, BlockUnits& units) {
  const __m128i later =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kLiteralLanes.later[shift]));
  const __m128i factor =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kLiteralLanes.factor[shift]));
  const __m128i lengthBits = _mm_set1_epi16(0xF);
  const __m128i minCopy = _mm_set1_epi16(format::kMinCopy);
  // Lane k of group g: unit 8g + k in the top nine bits, the bits after it below.
  __m128i lanes[9];
  for (int group = 0; group < 9; ++group) lanes[group] = literalLanes(p + 9 * group, later, factor);
  std::uint64_t top = 0;
  for (int group = 0; group < 8; group += 2) {
    __m128i bytes[2], lengths[2];
    for (int half = 0; half < 2; ++half) {
      const int g = group + half;
      const __m128i here = lanes[g];
      // Lane k: unit 8g + k + 1, which holds the low bits of the position and the length.
      const __m128i after = _mm_or_si128(_mm_srli_si128(here, 2), _mm_slli_si128(lanes[g + 1], 14));
      bytes[half] = _mm_srli_epi16(_mm_add_epi16(here, here), 8);
      const __m128i position =
          _mm_or_si128(_mm_slli_epi16(bytes[half], 5), _mm_srli_epi16(after, 11));
      _mm_store_si128(reinterpret_cast<__m128i*>(units.position + 8 * g), position);
      lengths[half] = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(after, 7), lengthBits), minCopy);
    }
    // The signed pack keeps each lane's top bit as its byte's top bit.
    top |= static_cast<std::uint64_t>(
               _mm_movemask_epi8(_mm_packs_epi16(lanes[group], lanes[group + 1])))
           << (8 * group);
    _mm_store_si128(reinterpret_cast<__m128i*>(units.low + 8 * group),
                    _mm_packus_epi16(bytes[0], bytes[1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(units.length + 8 * group),
                    _mm_packus_epi16(lengths[0], lengths[1]));
  }
  units.topBits = top;
}
#else
inline void expandBlock(const std::uint8_t* p, int shift, BlockUnits& units) {
  std::uint64_t top = 0;
  unsigned value[kBlockUnits + 1];
  for (int unit = 0; unit <= kBlockUnits; ++unit) {
    const int bit = shift + format::kLiteralBits * unit;
    const unsigned pair = static_cast<unsigned>(p[bit >> 3]) << 8 | p[(bit >> 3) + 1];
    value[unit] = (pair >> (7 - (bit & 7))) & 0x1FF;
  }
  for (int unit = 0; unit < kBlockUnits; ++unit) {
    top |= static_cast<std::uint64_t>(value[unit] >> 8) << unit;
    units.low[unit] = static_cast<std::uint8_t>(value[unit]);
    units.position[unit] =
        static_cast<std::uint16_t>((value[unit] & 0xFF) << 5 | value[unit + 1] >> 4);
    units.length[unit] = static_cast<std::uint8_t>((value[unit + 1] & 0xF) + format::kMinCopy);
  }
  units.topBits = top;
}
#endif

// Puts the `count` (up to 64) literal bytes at `from` at out[at]; returns the index after them.
// Stores 16, 32 or 64 bytes whatever the count, at most 31 past it: what lies past the count is
// output still to come. Between two copy codes there are rarely more than a few literal codes,
// and every store spared is one fewer that a copy's load must wait behind.
inline std::int64_t moveLiterals(std::uint8_t* out, std::int64_t at, const std::uint8_t* from,
                                 int count) {
  std::memcpy(out + at, from, 16);
  if (count > 16) [[unlikely]] {
    std::memcpy(out + at + 16, from + 16, 16);
    if (count > 32) std::memcpy(out + at + 32, from + 32, 32);
  }
  return at + count;
}

// copyFromWindow() where the entry's end is far enough away for every fixed move.
inline void copyInBlock(std::uint8_t* out, std::int64_t at, std::int64_t base,
                        std::uint32_t position, std::int64_t length) {
  const std::int64_t distance = 1 + ((at + base - position) & kPositionMask);
  const std::uint8_t* from = out + at - distance;
  std::uint8_t* to = out + at;
  if (distance >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 8);
  } else if (distance >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    std::memcpy(to + 16, from + 16, 8);
  } else {
    for (std::int64_t k = 0; k < length; ++k) to[k] = from[k];
  }
}

// Decodes whole blocks while a block cannot take the output to `end` (at most the entry's end
// and the piece's); returns the index after the last byte produced. Stops before an end code,
// and when less than a block's reading is left in the reader's bytes, for the code-at-a-time
// path to go on from there.
inline std::int64_t decodeBlocks(BitReader::Cursor& cursor, std::uint8_t* out, std::int64_t at,
                                 std::int64_t end, std::int64_t base) {
  for (;;) {
    int shift;
    const std::uint8_t* const start = cursor.ahead(64, shift);
    const std::int64_t lastByte = cursor.availableBytes() - kBlockReadBytes;
    std::int64_t bit = shift;  // from the top of start[0]
    if (at + kBlockMostBytes > end || (bit >> 3) > lastByte) return at;
    // Each block's units are laid out while the block before is walked: the walk's loads of
    // literal bytes then find them in the cache rather than in stores not yet written there.
    BlockUnits units[2];
    int current = 0;
    expandBlock(start + (bit >> 3), static_cast<int>(bit & 7), units[0]);
    for (;;) {
      const BlockUnits& block = units[current];
      const std::uint64_t zero = ~block.topBits;
      std::uint64_t copies = unitsStartingCodes(zero) & zero;
      // 64 literal codes: a run that the literal-run kernels take faster, to its end.
      if (copies == 0) {
        cursor.advance(bit - shift);
        return at;
      }
      // A copy code at unit 63 takes the next block's first unit along.
      const std::int64_t nextBit =
          bit + format::kLiteralBits * (kBlockUnits + static_cast<int>(copies >> 63));
      const bool another = (nextBit >> 3) <= lastByte;
      if (another) {
        expandBlock(start + (nextBit >> 3), static_cast<int>(nextBit & 7), units[current ^ 1]);
      }
      int next = 0;  // the unit after the last code taken
      while (copies != 0) {
        const int unit = std::countr_zero(copies);
        copies &= copies - 1;
        at = moveLiterals(out, at, block.low + next, unit - next);
        const std::uint32_t position = block.position[unit];
        if (position == 0) {  // the end code, for the code-at-a-time path
          cursor.advance(bit - shift + format::kLiteralBits * unit);
          return at;
        }
        const std::int64_t length = block.length[unit];
        copyInBlock(out, at, base, position, length);
        at += length;
        next = unit + 2;
      }
      if (next < kBlockUnits) at = moveLiterals(out, at, block.low + next, kBlockUnits - next);
      bit = nextBit;
      if (!another || at + kBlockMostBytes > end) break;
      current ^= 1;
    }
    cursor.advance(bit - shift);
    if (at + kBlockMostBytes > end) return at;
  }
}

// Six literal codes (54 bits) whose flags are all set are taken from one word at once.
constexpr std::uint64_t kSixFlags =
    (1ull << 63) | (1ull << 54) | (1ull << 45) | (1ull << 36) | (1ull << 27) | (1ull << 18);

// Long: the decoder's one loop over literal runs and the word-at-a-time code walk, kept whole
// so that the cursor's position stays in registers from one to the other; it is built twice.
// Decodes codes into `out` from index `at` until `stop` is reached (it may be passed by up to
// 108 bytes), `limit` (the entry's end, never passed) is reached, or an end code comes, which
// sets `ended`. Returns the index after the last byte produced. Built once for any x86-64 and
// once more for processors with AVX2 and BMI2 (decodeCodesWide()), from this one body.
[[gnu::always_inline]] inline std::int64_t decodeCodesBody(BitReader::Cursor& cursor,
                                                           std::uint8_t* out, std::int64_t at,
                                                           std::int64_t stop, std::int64_t limit,
                                                           std::int64_t base, bool& ended) {
  while (at < stop && at < limit) {
    at = decodeBlocks(cursor, out, at, std::min(stop, limit), base);
    if (at >= stop || at >= limit) break;
    std::uint64_t word = cursor.peek();  // at least 57 valid bits
    // The literal-run kernels only where a run begins: on copy-heavy data most words start
    // with a copy code, and probing them for sixteen literal codes costs more than the copy.
    if ((word & kSixFlags) == kSixFlags) {
#if defined(__SSE2__)
      at = sixteenLiterals(cursor, out, at, stop, limit);
#endif
      // Runs of literal codes, eight at a time.
      while (at + 8 <= limit && at < stop) {
        std::uint64_t top;
        unsigned last;
        cursor.peek72(top, last);
        if ((top & kEightFlags) != kEightFlags) break;
        std::uint64_t bytes = packSevenLiterals(top) | last;
        if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
        std::memcpy(out + at, &bytes, 8);
        at += 8;
        cursor.skip(36);
        cursor.skip(36);
      }
      if (at >= stop || at >= limit) break;
      word = cursor.peek();
      if ((word & kSixFlags) == kSixFlags && at + 6 <= limit) {
        std::uint8_t* to = out + at;
        to[0] = static_cast<std::uint8_t>(word >> 55);
        to[1] = static_cast<std::uint8_t>(word >> 46);
        to[2] = static_cast<std::uint8_t>(word >> 37);
        to[3] = static_cast<std::uint8_t>(word >> 28);
        to[4] = static_cast<std::uint8_t>(word >> 19);
        to[5] = static_cast<std::uint8_t>(word >> 10);
        at += 6;
        cursor.skip(6 * format::kLiteralBits);
        continue;
      }
    }
    int used = 0;
    // Take codes from the word while the next one, at most 18 bits, surely lies in it: up to
    // three copy codes per word.
    do {
      const std::uint64_t code = word << used;
      if (code >> 63) {
        out[at++] = static_cast<std::uint8_t>(code >> 55);
        used += format::kLiteralBits;
        continue;
      }
      const auto position = static_cast<std::uint32_t>(code >> 50) & kPositionMask;
      if (position == 0) {  // end code
        cursor.skip(used + 1 + format::kPositionBits);
        ended = true;
        return at;
      }
      const auto length = static_cast<std::int64_t>((code >> 46) & 0xF) + format::kMinCopy;
      used += 1 + format::kPositionBits + format::kLengthBits;
      copyFromWindow(out, at, base, position, length, limit);
      at = std::min(at + length, limit);
    } while (used <= 57 - 18 && at < limit);
    cursor.skip(used);
  }
  return at;
}

using CodeDecoder = std::int64_t (*)(BitReader::Cursor&, std::uint8_t*, std::int64_t, std::int64_t,
                                     std::int64_t, std::int64_t, bool&);

std::int64_t decodeCodes(BitReader::Cursor& cursor, std::uint8_t* out, std::int64_t at,
                         std::int64_t stop, std::int64_t limit, std::int64_t base, bool& ended) {
  return decodeCodesBody(cursor, out, at, stop, limit, base, ended);
}

#if defined(DATREPACK_BIT_DEPOSIT)
// The same decoding with the moves of 16 and 32 bytes in VEX form, the shifts without flags
// (BMI2) and tzcnt and blsr (BMI1) in the walk over a block's copy codes.
__attribute__((target("avx2,bmi,bmi2"))) std::int64_t decodeCodesWide(
    BitReader::Cursor& cursor, std::uint8_t* out, std::int64_t at, std::int64_t stop,
    std::int64_t limit, std::int64_t base, bool& ended) {
  return decodeCodesBody(cursor, out, at, stop, limit, base, ended);
}

// AVX2 needs the system to keep the 256-bit registers (XCR0 bits 1 and 2), besides the
// processor's support.
bool processorHasAvx2AndBmi2() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
}
#endif

// Asked of the processor once, on the first use.
CodeDecoder chosenCodeDecoder() {
  static const CodeDecoder decoder = [] {
#if defined(DATREPACK_BIT_DEPOSIT)
    if (processorHasAvx2AndBmi2()) return decodeCodesWide;
#endif
    return decodeCodes;
  }();
  return decoder;
}

}  // namespace

std::int64_t decodeEntryTo(BitReader& bits, std::int64_t offset, std::int32_t size,
                           const EntrySink& sink) {
  // The buffer: the last 8192 bytes produced (zeros before the entry's start, as the window
  // starts), then room for a piece of output and what a piece can run past its end.
  constexpr std::int64_t kHistory = format::kWindowSize;
  constexpr std::int64_t kPiece = 64 * 1024;  // a multiple of 8: literal runs stay aligned
  constexpr std::int64_t kSlack = 256;
  static_assert(kSlack >= kBlockStoreSlack);
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kHistory + kPiece + kSlack]);
  std::uint8_t* out = buffer.get();
  std::memset(out, 0, kHistory);

  bits.seekForRead(offset);
  std::int64_t given = 0;  // bytes handed to the sink
  bool ended = false;
  {
    BitReader::Cursor cursor(bits);
    const CodeDecoder decodeCodes = chosenCodeDecoder();
    while (given < size && !ended) {
      const std::int64_t at = decodeCodes(cursor, out, kHistory, kHistory + kPiece,
                                          kHistory + (size - given), given - kHistory, ended);
      sink(out + kHistory, static_cast<std::size_t>(at - kHistory));
      given += at - kHistory;
      std::memmove(out, out + at - kHistory, kHistory);
    }
  }
  const std::int64_t spanned = (bits.bitPosition() + 7) / 8 - offset;
  // After an early end code the rest of the entry is zeros.
  if (given < size) {
    std::memset(out, 0, static_cast<std::size_t>(std::min<std::int64_t>(size - given, kPiece)));
    while (given < size) {
      const std::int64_t n = std::min<std::int64_t>(size - given, kPiece);
      sink(out, static_cast<std::size_t>(n));
      given += n;
    }
  }
  return spanned;
}

std::int64_t decodeEntry(BitReader& bits, std::int64_t offset, std::uint8_t* buffer,
                         std::int32_t size) {
  std::uint8_t* next = buffer;
  return decodeEntryTo(bits, offset, size, [&next](const std::uint8_t* data, std::size_t n) {
    std::memcpy(next, data, n);
    next += n;
  });
}

namespace {

// The last 1 to 7 codes of a run (at most 63 bits), completed with zero bits; returns the end.
std::uint8_t* encodeLiteralTail(const std::uint8_t* input, std::size_t rest, std::uint8_t* out) {
  std::uint64_t codes = 0;
  for (std::size_t k = 0; k < rest; ++k) codes = codes << 9 | 0x100 | input[k];
  codes <<= 64 - 9 * rest;
  const std::size_t bytes = (9 * rest + 7) / 8;
  for (std::size_t k = 0; k < bytes; ++k) out[k] = static_cast<std::uint8_t>(codes >> (56 - 8 * k));
  return out + bytes;
}

std::uint32_t encodeLiteralsPortable(const std::uint8_t* input, std::size_t size,
                                     std::uint8_t* output) {
  std::uint8_t* out = output;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8, out += 9) {
    const std::uint8_t* b = input + i;
    const std::uint64_t word = kEightFlags | std::uint64_t{b[0]} << 55 | std::uint64_t{b[1]} << 46 |
                               std::uint64_t{b[2]} << 37 | std::uint64_t{b[3]} << 28 |
                               std::uint64_t{b[4]} << 19 | std::uint64_t{b[5]} << 10 |
                               std::uint64_t{b[6]} << 1;
    const std::uint64_t bigEndian =
        std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
    std::memcpy(out, &bigEndian, 8);
    out[8] = b[7];
  }
  if (i < size) out = encodeLiteralTail(input + i, size - i, out);
  return byteSum(output, static_cast<std::size_t>(out - output));
}

#if defined(DATREPACK_BIT_DEPOSIT)
// Read as a big-endian word, eight bytes hold b0 on top and b7 at the bottom; without b7, PDEP
// spreads the other seven over the 56 bits between the flags in one step, b6 into bits 1 to 8
// up to b0 into bits 55 to 62.
__attribute__((target("bmi2"))) std::uint32_t encodeLiteralsBitDeposit(const std::uint8_t* input,
                                                                       std::size_t size,
                                                                       std::uint8_t* output) {
  std::uint8_t* out = output;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8, out += 9) {
    std::uint64_t bytes;
    std::memcpy(&bytes, input + i, 8);
    const std::uint64_t word = _pdep_u64(__builtin_bswap64(bytes) >> 8, ~kEightFlags) | kEightFlags;
    const std::uint64_t bigEndian = __builtin_bswap64(word);
    std::memcpy(out, &bigEndian, 8);
    out[8] = input[i + 7];
  }
  if (i < size) out = encodeLiteralTail(input + i, size - i, out);
  return byteSum(output, static_cast<std::size_t>(out - output));
}

// Asked once: under a hypervisor CPUID can cost microseconds, longer than coding a piece.
bool processorHasBmi2() {
  static const bool has = [] {
    unsigned a, b, c, d;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_BMI2) != 0;
  }();
  return has;
}

bool bitDepositFastHere() {
  if (!processorHasBmi2()) return false;
  unsigned top, b, c, d;
  __cpuid(0, top, b, c, d);
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  unsigned signature, unused;
  __cpuid(1, signature, unused, c, d);
  return bitDepositIsFast(vendor, signature, true);
}
#endif

using LiteralEncoder = std::uint32_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*);

LiteralEncoder encoderFor(LiteralKernel coder) {
#if defined(DATREPACK_BIT_DEPOSIT)
  if (coder == LiteralKernel::kBitDeposit && processorHasBmi2()) return encodeLiteralsBitDeposit;
#else
  (void)coder;
#endif
  return encodeLiteralsPortable;
}

// Asked of the processor once, on the first use.
LiteralEncoder chosenEncoder() {
  static const LiteralEncoder encoder = encoderFor(chosenLiteralKernel());
  return encoder;
}

}  // namespace

bool bitDepositIsFast(const char* vendor, std::uint32_t signature, bool hasBmi2) {
  if (!hasBmi2) return false;
  // The family as the processor reports it: the base family, plus the extended family when
  // the base family is 15.
  std::uint32_t family = (signature >> 8) & 0xF;
  if (family == 0xF) family += (signature >> 20) & 0xFF;
  // Zen, Zen+ and Zen 2 (family 0x17) and the Zen-based Hygon Dhyana (0x18), like the AMD
  // processors before them, run PDEP as a long microcoded sequence; Zen 3 (0x19) on do not.
  const bool amdDesign =
      std::strcmp(vendor, "AuthenticAMD") == 0 || std::strcmp(vendor, "HygonGenuine") == 0;
  return !(amdDesign && family < 0x19);
}

bool literalKernelAvailable(LiteralKernel coder) {
  if (coder == LiteralKernel::kPortable) return true;
#if defined(DATREPACK_BIT_DEPOSIT)
  return processorHasBmi2();
#else
  return false;
#endif
}

LiteralKernel chosenLiteralKernel() {
#if defined(DATREPACK_BIT_DEPOSIT)
  if (bitDepositFastHere()) return LiteralKernel::kBitDeposit;
#endif
  return LiteralKernel::kPortable;
}

std::uint32_t encodeLiterals(const std::uint8_t* input, std::size_t size, std::uint8_t* output) {
  return chosenEncoder()(input, size, output);
}

std::uint32_t encodeLiteralsWith(LiteralKernel coder, const std::uint8_t* input, std::size_t size,
                                 std::uint8_t* output) {
  return encoderFor(coder)(input, size, output);
}

bool LiteralCoder::code(const std::uint8_t* data, std::size_t size, CodedSink& sink,
                        std::uint32_t& checksum) {
  if (size == 0) return true;
  const auto bytes = static_cast<std::size_t>(literalCodedBytes(static_cast<std::int64_t>(size)));
  checksum += encodeLiterals(data, size, sink.room(bytes));
  return sink.commit(bytes);
}

std::uint32_t byteSum(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  std::uint64_t wide = 0;
#if defined(__SSE2__)
  // psadbw against zero adds eight bytes into each 64-bit lane at once.
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = _mm_setzero_si128();
  for (; i + 64 <= size; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48));
    lanes = _mm_add_epi64(
        lanes, _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)),
                             _mm_add_epi64(_mm_sad_epu8(c, zero), _mm_sad_epu8(d, zero))));
  }
  std::uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), lanes);
  wide = halves[0] + halves[1];
#endif
  for (; i < size; ++i) wide += data[i];
  return static_cast<std::uint32_t>(wide);  // the sum modulo 2^32
}

}  // namespace datrepack
