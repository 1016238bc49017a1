// decodeEntry() and decodeEntryTo(): the walk over an entry's codes, piece after piece, with
// the build of it that the processor runs best.
#include "archive/entry_coding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "archive/archive_format.h"
#include "archive/block_decoder.h"
#include "archive/decode_kernels.h"
#include "archive/kernel_support.h"

namespace datrepack {
namespace coding {
namespace {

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
}  // namespace coding

std::int64_t decodeEntryTo(BitReader& bits, std::int64_t offset, std::int32_t size,
                           const EntrySink& sink) {
  // The buffer: the last 8192 bytes produced (zeros before the entry's start, as the window
  // starts), then room for a piece of output and what a piece can run past its end.
  constexpr std::int64_t kHistory = format::kWindowSize;
  constexpr std::int64_t kPiece = 64 * 1024;  // a multiple of 8: literal runs stay aligned
  constexpr std::int64_t kSlack = 256;
  static_assert(kSlack >= coding::kBlockStoreSlack);
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kHistory + kPiece + kSlack]);
  std::uint8_t* out = buffer.get();
  std::memset(out, 0, kHistory);

  bits.seekForRead(offset);
  std::int64_t given = 0;  // bytes handed to the sink
  bool ended = false;
  {
    BitReader::Cursor cursor(bits);
    const coding::CodeDecoder decodeCodes = coding::chosenCodeDecoder();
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

}  // namespace datrepack
