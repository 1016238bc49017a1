// The header and the entry table of an archive, read, written and checked on bytes alone.
//
// The reader, the writer, the update and the tests' archive builder all go through these
// functions, so that a field of the header or of a row is written down in one place (see
// archive_format.h for the layout).
#ifndef DATREPACK_ARCHIVE_ENTRY_TABLE_H_
#define DATREPACK_ARCHIVE_ENTRY_TABLE_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "archive/archive_format.h"
#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"

namespace datrepack {

// One row of an archive's entry table, its name aside: the reader keeps all names in one block,
// the writer beside the file each row comes from. The checksum and the reserved values are
// carried, never compared: other tools may define them differently.
struct EntryRecord {
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  std::int32_t size = 0;
  std::int32_t offset = 0;
  std::uint32_t checksum = 0;
};

namespace table {

// The two fields of the header.
struct Header {
  std::int32_t count = 0;
  std::int32_t tableOffset = 0;
};

// The header area as it is written: the identifier, the two fields, zero bits up to kDataStart.
// A header of zeros, which is what a writer puts first, takes the place of the final one.
std::array<std::uint8_t, format::kDataStart> encodeHeader(const Header& header);

// Whether the first four bytes of an archive are its identifier.
bool hasIdentifier(const std::uint8_t* first, std::size_t size);

// Reads the two fields through `bits` (from byte 4 of the archive) and checks them against the
// archive's length: false when either runs past the end, is negative, the table would start
// past the end, or the rows counted could not fit between the table's offset and the end (every
// row takes at least kMinRowBits), so that nothing is allocated for a count no archive holds.
bool readHeader(BitReader& bits, std::int64_t archiveBytes, Header& header);

// Reads the next row through `bits` into `row` and its name into `name` (room for
// kNameCapacity bytes), `length` its bytes without the NUL. False for a row that runs past the
// end or whose name has no NUL within kNameCapacity bytes.
bool readRow(BitReader& bits, EntryRecord& row, char* name, int& length);

// Appends the row and its name (up to its first NUL, if any) to the table being written.
void writeRow(BitWriter& bits, const EntryRecord& row, std::string_view name);

// False for a row that cannot be true of an archive of `archiveBytes` bytes: a negative size or
// offset, an offset past the end, or more bytes than the data after its offset could give. No
// code yields more than one byte per bit (a copy code gives at most 18 bytes for 18 bits), so a
// size beyond eight times the bytes left cannot be genuine; checking it before allocating keeps
// a tiny hostile archive from claiming gigabytes.
bool plausible(const EntryRecord& row, std::int64_t archiveBytes);

}  // namespace table
}  // namespace datrepack

#endif  // DATREPACK_ARCHIVE_ENTRY_TABLE_H_
