// Test hooks of the archive layer: what only the tests and the benchmarks reach of the entry
// coding, so that each literal coder can be held against the others on any processor. The
// program itself codes through encodeLiterals() (entry_coding.h) alone. Every layer keeps its
// test-only knobs in a header of this name, <layer>_test_hooks.h, next to what they reach.
#ifndef DATREPACK_ARCHIVE_ARCHIVE_TEST_HOOKS_H_
#define DATREPACK_ARCHIVE_ARCHIVE_TEST_HOOKS_H_

#include <cstddef>
#include <cstdint>

namespace datrepack {

// The ways of coding literal runs, all giving the same bytes: kPortable shifts each byte into
// place; kBitDeposit spreads seven bytes between their flags with one BMI2 PDEP.
enum class LiteralKernel { kPortable, kBitDeposit };

// True iff `coder` can run on this processor with this build.
bool literalKernelAvailable(LiteralKernel coder);

// The coder encodeLiterals() uses here: kBitDeposit where the processor has BMI2 and runs PDEP
// in hardware, otherwise kPortable. Asks the processor each time it is called.
LiteralKernel chosenLiteralKernel();

// Whether PDEP is worth using on a processor of vendor name `vendor` (CPUID leaf 0, e.g.
// "GenuineIntel"), signature `signature` (CPUID leaf 1, EAX) and BMI2 support `hasBmi2`.
bool bitDepositIsFast(const char* vendor, std::uint32_t signature, bool hasBmi2);

// encodeLiterals() with the given coder; one that cannot run here is replaced by kPortable.
std::uint32_t encodeLiteralsWith(LiteralKernel coder, const std::uint8_t* input, std::size_t size,
                                 std::uint8_t* output);

}  // namespace datrepack

#endif  // DATREPACK_ARCHIVE_ARCHIVE_TEST_HOOKS_H_
