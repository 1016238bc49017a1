// The coding of one entry's data: literal codes (flag 1, the byte), copy codes (flag 0, a
// 13-bit window position 1 to 8191, a 4-bit length code for 3 to 18 bytes) and the end code
// (flag 0, position 0).
#ifndef DATREPACK_ARCHIVE_ENTRY_CODING_H_
#define DATREPACK_ARCHIVE_ENTRY_CODING_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "bitstream/bit_stream.h"

namespace datrepack {

// Seeks `bits` to `offset` and decodes codes until `size` bytes are in `buffer` (which holds at
// least `size`) or an end code comes; the bytes after an early end are set to 0. No bit is read
// once `size` bytes exist; a copy is cut at `size`. Each entry has a zero-filled window of its
// own. `bits` is left somewhere inside or after the entry's data; its overrun() tells whether
// the data ran past the end of the file.
void decodeEntry(BitStream& bits, std::int64_t offset, std::uint8_t* buffer, std::int32_t size);

// Receives an entry's decoded bytes, in order, a piece at a time.
using EntrySink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// The same decoding, handing the bytes to `sink` in pieces instead of holding the entry whole;
// the sink sees exactly the `size` bytes decodeEntry() would store.
void decodeEntryTo(BitStream& bits, std::int64_t offset, std::int32_t size, const EntrySink& sink);

// The same decoding, one bit call at a time through a RingWindow: the plain form of the
// coding, against which the fast decoder is checked and measured.
void decodeEntryPlain(BitStream& bits, std::int64_t offset, std::uint8_t* buffer,
                      std::int32_t size);

// The number of bytes that `size` bytes of literal codes occupy: ceil(9 * size / 8).
constexpr std::int64_t literalCodedBytes(std::int64_t size) { return (9 * size + 7) / 8; }

// Writes `size` bytes of `input` as literal codes, starting on a byte boundary, into `output`
// (which holds literalCodedBytes(size)); the last byte is completed with zero bits. `size` must
// be a multiple of 8 except for the last piece of an entry. Returns the sum of the bytes
// written, each taken as 0 to 255, modulo 2^32. Codes with chosenLiteralCoder(), asked once
// per run.
std::uint32_t encodeLiterals(const std::uint8_t* input, std::size_t size, std::uint8_t* output);

// The ways of coding literal runs, all giving the same bytes: kPortable shifts each byte into
// place; kBitDeposit spreads seven bytes between their flags with one BMI2 PDEP.
enum class LiteralCoder { kPortable, kBitDeposit };

// True iff `coder` can run on this processor with this build.
bool literalCoderAvailable(LiteralCoder coder);

// The coder encodeLiterals() uses here: kBitDeposit where the processor has BMI2 and runs PDEP
// in hardware, otherwise kPortable. Asks the processor each time it is called.
LiteralCoder chosenLiteralCoder();

// Whether PDEP is worth using on a processor of vendor name `vendor` (CPUID leaf 0, e.g.
// "GenuineIntel"), signature `signature` (CPUID leaf 1, EAX) and BMI2 support `hasBmi2`.
bool bitDepositIsFast(const char* vendor, std::uint32_t signature, bool hasBmi2);

// encodeLiterals() with the given coder; one that cannot run here is replaced by kPortable.
std::uint32_t encodeLiteralsWith(LiteralCoder coder, const std::uint8_t* input, std::size_t size,
                                 std::uint8_t* output);

// The sum of `size` bytes, each taken as 0 to 255, modulo 2^32.
std::uint32_t byteSum(const std::uint8_t* data, std::size_t size);

}  // namespace datrepack

#endif  // DATREPACK_ARCHIVE_ENTRY_CODING_H_
