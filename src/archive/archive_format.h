// The byte layout of an archive, shared by the reader and the writer.
//
//   offset 0            "ZVK3", four plain bytes
//   offset 4            count, tableOffset: two varints, then zero bits up to offset 13
//   offset 13           the entries' coded data, each starting on a byte boundary
//   tableOffset         count rows of reserved1, reserved2, checksum, offset, size (varints)
//                       and a NUL-terminated name, bit-packed; zero bits to the byte's end
//
// Every number is a varint: a 2-bit width class, then 8, 16, 24 or 32 value bits.
#ifndef DATREPACK_ARCHIVE_ARCHIVE_FORMAT_H_
#define DATREPACK_ARCHIVE_ARCHIVE_FORMAT_H_

#include <cstdint>

namespace datrepack::format {

// The identifier as the four bytes at offset 0, and as the 32-bit field the writer emits.
inline constexpr unsigned char kIdentifier[4] = {0x5A, 0x56, 0x4B, 0x33};
inline constexpr std::uint32_t kIdentifierField = 0x5A564B33;

// Where count and tableOffset begin.
inline constexpr int kHeaderFieldsOffset = 4;
// The length of the header area: the identifier and nine bytes that hold the two varints
// (at most 68 bits). New archives store their first entry here.
inline constexpr int kDataStart = 13;

// A name's room including its NUL; a name has at most 255 bytes.
inline constexpr int kNameCapacity = 256;

// The shortest row: five one-byte varints (10 bits each) and an empty name's NUL.
inline constexpr int kMinRowBits = 5 * 10 + 8;

// Archives, entries and stored files stay below 2 GiB: every count, size and offset is held as
// a signed 32-bit number.
inline constexpr std::int64_t kMaxArchiveBytes = INT32_MAX;

// The history window of the entry coding: 2^13 bytes, so that a 13-bit position names a slot.
inline constexpr int kWindowSize = 8192;

// Entry codes: a flag bit, then 8 bits for a literal, or 13 position bits (0 = end code) and
// a 4-bit length code (copy of length code + 3 bytes).
inline constexpr int kLiteralBits = 9;
inline constexpr int kPositionBits = 13;
inline constexpr int kLengthBits = 4;
inline constexpr int kMinCopy = 3;

}  // namespace datrepack::format

#endif  // DATREPACK_ARCHIVE_ARCHIVE_FORMAT_H_
