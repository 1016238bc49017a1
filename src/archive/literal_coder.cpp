// The literal coder: encodeLiterals() and its kernels, the choice among them, byteSum() and
// LiteralCoder.
#include "archive/entry_coding.h"

#include <bit>
#include <cstring>

#include "archive/archive_test_hooks.h"
#include "archive/kernel_support.h"

namespace datrepack {
namespace {

using coding::kEightFlags;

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
