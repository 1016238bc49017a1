// The entry decoder's kernels: literal runs eight codes at a time from one 72-bit read, or
// sixteen from two sets of SSE2 lanes, and the copy from the window near an entry's end.
// Internal to the decoder; entry_decoder.cpp alone includes it, and inlines them into each
// build of its walk.
#ifndef DATREPACK_ARCHIVE_DECODE_KERNELS_H_
#define DATREPACK_ARCHIVE_DECODE_KERNELS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archive/archive_format.h"
#include "archive/kernel_support.h"
#include "bitstream/bit_reader.h"

namespace datrepack::coding {

constexpr std::uint32_t kPositionMask = (1u << format::kPositionBits) - 1;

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

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_DECODE_KERNELS_H_
