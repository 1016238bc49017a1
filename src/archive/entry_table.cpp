/*
 * Turns the header and the rows into varints and back, and tests what was read against the
 * archive's length. The functions hold no state: the BitReader or BitWriter carries the position,
 * so rows are taken in sequence and both directions must keep the same field order. readRow judges
 * only whether the row could be read; its values are left to plausible.
 */
#include "archive/entry_table.h"

#include <cstring>
#include <vector>

namespace datrepack::table {

std::array<std::uint8_t, format::kDataStart> encodeHeader(const Header& header) {
  // At most 68 bits after the identifier: they end within the nine bytes before kDataStart.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(format::kDataStart);
  BitWriter bits(bytes);
  bits.writeBits(format::kIdentifierField, 32);
  bits.writeVarint(header.count);
  bits.writeVarint(header.tableOffset);
  bits.flush();
  std::array<std::uint8_t, format::kDataStart> area{};
  std::memcpy(area.data(), bytes.data(), bytes.size());
  return area;
}

bool hasIdentifier(const std::uint8_t* first, std::size_t size) {
  return size >= sizeof format::kIdentifier &&
         std::memcmp(first, format::kIdentifier, sizeof format::kIdentifier) == 0;
}

bool readHeader(BitReader& bits, std::int64_t archiveBytes, Header& header) {
  bits.seekForRead(format::kHeaderFieldsOffset);
  header.count = bits.readVarint();
  header.tableOffset = bits.readVarint();
  // The offset is compared with the length before the subtraction, so the room left is not
  // negative. With 100 bytes and the table at 90, at most 80 / kMinRowBits rows pass.
  return !bits.overrun() && header.count >= 0 && header.tableOffset >= 0 &&
         header.tableOffset <= archiveBytes &&
         header.count <= (archiveBytes - header.tableOffset) * 8 / format::kMinRowBits;
}

bool readRow(BitReader& bits, EntryRecord& row, char* name, int& length) {
  row.reserved1 = bits.readVarint();
  row.reserved2 = bits.readVarint();
  row.checksum = static_cast<std::uint32_t>(bits.readVarint());
  row.offset = bits.readVarint();
  row.size = bits.readVarint();
  length = bits.readString(name, format::kNameCapacity);
  return length < format::kNameCapacity && !bits.overrun();
}

void writeRow(BitWriter& bits, const EntryRecord& row, std::string_view name) {
  bits.writeVarint(row.reserved1);
  bits.writeVarint(row.reserved2);
  // Goes out as the signed number with the same 32 bits: 0xFFFFFFFF is written as -1, and the cast
  // in readRow restores it.
  bits.writeVarint(static_cast<std::int32_t>(row.checksum));
  bits.writeVarint(row.offset);
  bits.writeVarint(row.size);
  // Without a NUL, find gives npos and substr keeps the whole name. Bytes after an inner NUL would
  // be read back as the next row.
  const std::size_t end = name.find('\0');
  for (const char byte : name.substr(0, end)) bits.writeByte(static_cast<unsigned char>(byte));
  bits.writeByte(0);
}

bool plausible(const EntryRecord& row, std::int64_t archiveBytes) {
  return row.size >= 0 && row.offset >= 0 && row.offset <= archiveBytes &&
         row.size <= (archiveBytes - row.offset) * 8;
}

}  // namespace datrepack::table
