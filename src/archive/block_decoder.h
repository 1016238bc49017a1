// The entry decoder's block path, which decodes 64 nine-bit units at a time. Internal to the
// decoder; entry_decoder.cpp alone includes it.
#ifndef DATREPACK_ARCHIVE_BLOCK_DECODER_H_
#define DATREPACK_ARCHIVE_BLOCK_DECODER_H_

#include <bit>
#include <cstdint>
#include <cstring>

#include "archive/archive_format.h"
#include "archive/decode_kernels.h"
#include "bitstream/bit_reader.h"

namespace datrepack::coding {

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

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_BLOCK_DECODER_H_
