// The coding of one entry's data: literal codes (flag 1, the byte), copy codes (flag 0, a
// 13-bit window position 1 to 8191, a 4-bit length code for 3 to 18 bytes) and the end code
// (flag 0, position 0).
#ifndef DATREPACK_ARCHIVE_ENTRY_CODING_H_
#define DATREPACK_ARCHIVE_ENTRY_CODING_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "bitstream/bit_reader.h"

namespace datrepack {

// Seeks `bits` to `offset` and decodes codes until `size` bytes are in `buffer` (which holds at
// least `size`) or an end code comes; the bytes after an early end are set to 0. No bit is read
// once `size` bytes exist; a copy is cut at `size`. Each entry has a zero-filled window of its
// own. `bits` is left after the last bit read; its overrun() tells whether the data ran past
// the end. Returns the number of coded bytes the entry's data spans: from `offset` to the byte
// that holds the last bit read.
std::int64_t decodeEntry(BitReader& bits, std::int64_t offset, std::uint8_t* buffer,
                         std::int32_t size);

// Receives an entry's decoded bytes, in order, a piece at a time.
using EntrySink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// The same decoding, handing the bytes to `sink` in pieces instead of holding the entry whole;
// the sink sees exactly the `size` bytes decodeEntry() would store.
std::int64_t decodeEntryTo(BitReader& bits, std::int64_t offset, std::int32_t size,
                           const EntrySink& sink);

// The number of bytes that `size` bytes of literal codes occupy: ceil(9 * size / 8).
constexpr std::int64_t literalCodedBytes(std::int64_t size) { return (9 * size + 7) / 8; }

// Writes `size` bytes of `input` as literal codes, starting on a byte boundary, into `output`
// (which holds literalCodedBytes(size)); the last byte is completed with zero bits. `size` must
// be a multiple of 8 except for the last piece of an entry. Returns the sum of the bytes
// written, each taken as 0 to 255, modulo 2^32.
std::uint32_t encodeLiterals(const std::uint8_t* input, std::size_t size, std::uint8_t* output);

// The sum of `size` bytes, each taken as 0 to 255, modulo 2^32.
std::uint32_t byteSum(const std::uint8_t* data, std::size_t size);

}  // namespace datrepack

#endif  // DATREPACK_ARCHIVE_ENTRY_CODING_H_
