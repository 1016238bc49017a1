// What the entry decoder's kernels and the literal coder share: the layout of eight literal
// codes, and whether this build holds the x86-64 kernels that are chosen when the program
// starts. Internal to the entry coding; not for the other layers.
#ifndef DATREPACK_ARCHIVE_KERNEL_SUPPORT_H_
#define DATREPACK_ARCHIVE_KERNEL_SUPPORT_H_

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The kernels chosen by the processor (the bit-deposit literal coder, the decoder's walk for
// AVX2 and BMI2): built for every x86-64 target with a compiler that can build one function
// for an instruction set of its own, so that the program itself still runs on any x86-64.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DATREPACK_BIT_DEPOSIT 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace datrepack::coding {

// Eight literal codes are 72 bits: the first 64 hold the eight flags (bits 63, 54, ..., 9, 0)
// and the bytes b0..b6 (b_k in bits 62 - 9k down to 55 - 9k); the last 8 are b7.
constexpr std::uint64_t kEightFlags = (1ull << 63) | (1ull << 54) | (1ull << 45) | (1ull << 36) |
                                      (1ull << 27) | (1ull << 18) | (1ull << 9) | 1ull;

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_KERNEL_SUPPORT_H_
