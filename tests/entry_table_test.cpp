/*
 * Checks the archive's header and its table of rows bit by bit against fixed bytes, writing with
 * BitWriter and reading back with BitReader. One worked archive goes both ways: header, data and
 * row are written in file order and compared whole, then the same bytes are read from the
 * identifier through the header to the row. The other tests probe the limits at which a header, a
 * row or a row's offset and size is refused.
 */
#include "archive/entry_table.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using testing::fromHex;
using testing::toHex;

// The archive of one file a.txt holding 41: its header, its data A0 80, and its row of 106 bits.
const char* const kOneFile =
    "5A 56 4B 33 00 40 F0 00 00 00 00 00 00 A0 80 "
    "00 00 04 04 80 0D 00 58 4B 9D 1E 1D 00 00";

TEST(EntryTable, WritesAndReadsTheWorkedExample) {
  // A field is two class bits and then its value: count 1 is 00 00000001 and offset 15 is 00
  // 00001111, which gives 00 40 F0 after the identifier. The table starts at 15 because 13 header
  // bytes and 2 data bytes precede it.
  const auto header = table::encodeHeader({1, 15});
  Bytes archive(header.begin(), header.end());
  archive.push_back(0xA0);
  archive.push_back(0x80);
  {
    BitWriter bits(archive);
    EntryRecord row;
    // The sum of the coded bytes, not of the file's own: A0 + 80 is 160 + 128 = 288.
    row.checksum = 288;
    row.offset = 13;
    row.size = 1;
    table::writeRow(bits, row, "a.txt");
    // 106 bits are 13 bytes and 2 bits, so the last byte is only partly filled when the row ends.
    bits.flush();
  }
  EXPECT_EQ(toHex(archive), kOneFile);
  // No rows yet: the header a writer puts first is all zeros after the identifier.
  const auto empty = table::encodeHeader({});
  EXPECT_EQ(toHex(Bytes(empty.begin(), empty.end())), "5A 56 4B 33 00 00 00 00 00 00 00 00 00");
  // Both fields in the 32-bit class end within byte 12.
  const auto wide = table::encodeHeader({0x7FFFFFFF, 0x7FFFFFFF});
  // Two fields of 2 + 32 bits take 68 bits, or 8.5 bytes after the 4 of the identifier.
  EXPECT_EQ(toHex(Bytes(wide.begin(), wide.end())), "5A 56 4B 33 DF FF FF FF F7 FF FF FF F0");

  const Bytes bytes = fromHex(kOneFile);
  ASSERT_TRUE(table::hasIdentifier(bytes.data(), bytes.size()));
  EXPECT_FALSE(table::hasIdentifier(bytes.data(), 3));
  BitReader bits(bytes);
  table::Header read;
  ASSERT_TRUE(table::readHeader(bits, static_cast<std::int64_t>(bytes.size()), read));
  EXPECT_EQ(read.count, 1);
  EXPECT_EQ(read.tableOffset, 15);
  // The data lies between header and table, so the reader must be moved to the row.
  bits.seekForRead(read.tableOffset);
  EntryRecord row;
  char name[format::kNameCapacity];
  int length = 0;
  ASSERT_TRUE(table::readRow(bits, row, name, length));
  EXPECT_EQ(std::string(name, static_cast<std::size_t>(length)), "a.txt");
  EXPECT_EQ(row.checksum, 288u);
  EXPECT_EQ(row.offset, 13);
  EXPECT_EQ(row.size, 1);
  EXPECT_EQ(row.reserved1, 0);
  EXPECT_EQ(row.reserved2, 0);
}

TEST(EntryTable, RefusesHeadersNoArchiveOfThatLengthHolds) {
  // An archive of 13 + 100 bytes: room for 800 / 58 = 13 rows after a table at 13.
  struct Case {
    const char* what;
    // Unsigned, so that a case can give the bit patterns that read back as negative numbers.
    std::uint32_t count, tableOffset;
    bool sound;
  } cases[] = {
      {"as many rows as fit", 13, 13, true},
      {"one row more than fits", 14, 13, false},
      {"the table at the very end", 0, 113, true},
      {"the table past the end", 0, 114, false},
      {"a negative count", 0x80000000, 13, false},
      {"a negative table offset", 0, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    const Bytes archive = testing::buildArchive(c.count, c.tableOffset, Bytes(100, 0), {});
    BitReader bits(archive);
    table::Header header;
    EXPECT_EQ(table::readHeader(bits, static_cast<std::int64_t>(archive.size()), header), c.sound)
        << c.what;
  }
  // Fields that run past the end of a file of six bytes.
  const Bytes cut = fromHex("5A 56 4B 33 C0 00");
  BitReader bits(cut);
  table::Header header;
  // C0 opens with class bits 11, which call for 32 more bits where only 14 are left.
  EXPECT_FALSE(table::readHeader(bits, static_cast<std::int64_t>(cut.size()), header));
}

TEST(EntryTable, RowsEndWithANulWithinTheNameRoomAndTheFile) {
  for (const std::size_t length : {std::size_t{255}, std::size_t{256}}) {
    Bytes table;
    BitWriter bits(table);
    table::writeRow(bits, EntryRecord{}, std::string(length, 'n'));
    bits.flush();
    BitReader in(table);
    EntryRecord row;
    char name[format::kNameCapacity];
    int read = 0;
    EXPECT_EQ(table::readRow(in, row, name, read), length == 255) << length;
  }
  const Bytes row = fromHex("00 00 04 04 80 0D 00 58 4B 9D 1E 1D 00 00");
  // The name starts at bit 58 and its NUL at bit 98, so even the longest cut, 12 bytes or 96 bits,
  // ends before the NUL.
  for (std::size_t cut = 0; cut < row.size() - 1; ++cut) {
    const Bytes part(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cut));
    BitReader in(part);
    EntryRecord record;
    char name[format::kNameCapacity];
    int read = 0;
    EXPECT_FALSE(table::readRow(in, record, name, read)) << "cut at " << cut;
  }
}

TEST(EntryTable, PlausibleRowsFitTheArchive) {
  struct Case {
    std::int32_t offset, size;
    bool plausible;
  } cases[] = {
      {13, 0, true},   {100, 0, true},  {101, 0, false},  {-1, 0, false},
      {13, -1, false}, {13, 696, true}, {13, 697, false},
  };
  // The archive is 100 bytes long. From offset 13, 87 bytes or 696 bits remain, and the densest
  // code, an 18-byte copy in 18 bits, yields one byte per bit: size 696 fits and 697 cannot. An
  // empty entry may sit at the very end.
  for (const Case& c : cases) {
    EntryRecord row;
    row.offset = c.offset;
    row.size = c.size;
    EXPECT_EQ(table::plausible(row, 100), c.plausible) << c.offset << ", " << c.size;
  }
}

}  // namespace
}  // namespace datrepack
