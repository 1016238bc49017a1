/*
 * Pins down the bit order, number coding and edge behaviour of BitWriter and BitReader, byte by
 * byte. Writer tests pass a lambda to `written`, which supplies the target vector and the closing
 * flush, then compare the bytes as hex. Reader tests start from hex or built bytes in a
 * ReadFixture and check both the values and the overrun flag. Bits fill a byte from its top, so
 * three bits 101 become A0. The last test runs the reader beside a simple model and compares them
 * after each random step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"
#include "support/byte_model.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using testing::fromHex;
using testing::toHex;

// Runs `writes` on a writer over an empty vector, flushes, returns the bytes.
Bytes written(const std::function<void(BitWriter&)>& writes) {
  // The flush has to come before the return, because up to seven bits can still be pending in the
  // writer and would be lacking from the result.
  Bytes bytes;
  BitWriter bits(bytes);
  writes(bits);
  bits.flush();
  return bytes;
}

// A reader over `bytes`, at their start.
struct ReadFixture {
  // `bytes` is declared before `bits`, so the copy exists when the reader is built over it. Keep
  // that order: callers pass temporaries that are gone after the constructor.
  explicit ReadFixture(const Bytes& data) : bytes(data), bits(bytes) {}
  Bytes bytes;
  BitReader bits;
};

TEST(BitWriter, WorkedExamples) {
  // The row "a bit, then a string" is 1, then 61 62 00 shifted by one bit: 1011 0000, 1011 0001,
  // 0000 0000, and a last 0 padded to a full byte.
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> writes;
    const char* hex;
  } cases[] = {
      {"three bits of 5", [](BitWriter& b) { b.writeBits(5, 3); }, "A0"},
      {"bits then two flushes write one byte",
       [](BitWriter& b) { b.writeBit(1), b.writeBit(0), b.writeBit(1), b.flush(), b.flush(); },
       "A0"},
      {"a full byte is written at once; flush adds nothing",
       [](BitWriter& b) { b.writeBits(0xC3, 8), b.flush(); }, "C3"},
      {"only the low bits of the value", [](BitWriter& b) { b.writeBits(0x3F5, 4); }, "50"},
      {"a bit, then a string", [](BitWriter& b) { b.writeBit(1), b.writeString("ab"); },
       "B0 B1 00 00"},
      {"empty string", [](BitWriter& b) { b.writeString(""); }, "00"},
      {"32 bits", [](BitWriter& b) { b.writeBits(0x5A564B33, 32); }, "5A 56 4B 33"},
      {"a seek past the end leaves zero bytes",
       [](BitWriter& b) { b.writeByte(1), b.seekForWrite(3), b.writeByte(2); }, "01 00 00 02"},
  };
  for (const Case& c : cases) EXPECT_EQ(toHex(written(c.writes)), c.hex) << c.what;
}

TEST(BitWriter, VarintWidthClasses) {
  // Two class bits come first, then 8, 16, 24 or 32 value bits. 256 is 01 followed by
  // 0000000100000000, 18 bits in all, padded to 40 40 00. Negative values use the widest class.
  const struct {
    std::int32_t value;
    const char* hex;
  } cases[] = {
      {0, "00 00"},
      {1, "00 40"},
      {255, "3F C0"},
      {256, "40 40 00"},
      {65535, "7F FF C0"},
      {65536, "80 40 00 00"},
      {16777215, "BF FF FF C0"},
      {16777216, "C0 40 00 00 00"},
      {static_cast<std::int32_t>(0xFFFFFFFFu), "FF FF FF FF C0"},
      {-1, "FF FF FF FF C0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toHex(written([&](BitWriter& b) { b.writeVarint(c.value); })), c.hex) << c.value;
    ReadFixture read(fromHex(c.hex));
    EXPECT_EQ(read.bits.readVarint(), c.value);
    EXPECT_FALSE(read.bits.overrun());
  }
}

TEST(BitWriter, SeekForWriteFlushesPendingBitsAtTheOldPosition) {
  const Bytes bytes = written([](BitWriter& b) {
    b.writeBits(0, 16);
    // These three bits are pending at offset 2 when the seek comes, so A0 must land there and not
    // at offset 0.
    b.writeBit(1), b.writeBit(0), b.writeBit(1);
    b.seekForWrite(0);
    b.writeBits(0xFF, 8);
  });
  EXPECT_EQ(toHex(bytes), "FF 00 A0");
}

TEST(BitWriter, RewritingAPartialByteZeroesItsUnwrittenBits) {
  const Bytes bytes = written([](BitWriter& b) {
    // The old ones in the first byte are not merged with the new bits, while the second byte keeps
    // its FF.
    b.writeBits(0xFFFF, 16);
    b.seekForWrite(0);
    b.writeBits(1, 2);  // 01, then the flush completes the byte with zeros
  });
  EXPECT_EQ(toHex(bytes), "40 FF");
}

TEST(BitWriter, TellCountsWholeBytesOnly) {
  Bytes bytes;
  BitWriter bits(bytes);
  // Thirteen bits are one whole byte and five pending bits, which count only once flushed.
  bits.writeBits(0, 13);
  EXPECT_EQ(bits.tell(), 1);
  bits.flush();
  EXPECT_EQ(bits.tell(), 2);
}

TEST(BitReader, VarintLeavesTheNextBitInTheThirdByte) {
  ReadFixture read(fromHex("40 40 3F"));  // 256 in 18 bits; then 0x3F's bits from mask 0x20
  EXPECT_EQ(read.bits.readVarint(), 256);
  // The top two bits of 0x3F belong to the varint, so the six ones below them remain.
  EXPECT_EQ(read.bits.readBit(), 1);
  EXPECT_EQ(read.bits.readBits(5), 0x1Fu);
}

TEST(BitReader, ThirtyTwoBitsAllSet) {
  ReadFixture read(fromHex("FF FF FF FF"));
  EXPECT_EQ(static_cast<std::int32_t>(read.bits.readBits(32)), -1);
  EXPECT_FALSE(read.bits.overrun());
}

TEST(BitReader, StringStopsAtCapacityWithoutTerminator) {
  Bytes bytes(300, 'x');
  bytes.push_back(0);
  ReadFixture read(bytes);
  char name[256];
  // The result is the count without a NUL, and a full buffer gets none, so `name` is no C string
  // here.
  EXPECT_EQ(read.bits.readString(name, 256), 256);
  EXPECT_EQ(name[255], 'x');
  // 44 bytes and the NUL are still unread.
  EXPECT_EQ(read.bits.readString(name, 256), 44);
  EXPECT_FALSE(read.bits.overrun());
}

TEST(BitReader, SeekDropsTheRestOfTheCurrentByte) {
  ReadFixture read(fromHex("FF 80"));
  read.bits.readBits(3);
  // Five ones of the first byte are unread; had they survived the seek, the seven zeros below
  // would not appear.
  read.bits.seekForRead(1);
  EXPECT_EQ(read.bits.readBit(), 1);
  EXPECT_EQ(read.bits.readBits(7), 0u);
}

TEST(BitReader, PastTheEndTheLastByteRepeatsAndOverrunIsSet) {
  ReadFixture read(fromHex("12 C3"));
  EXPECT_EQ(read.bits.readByte(), 0x12);
  EXPECT_EQ(read.bits.readByte(), 0xC3);
  EXPECT_FALSE(read.bits.overrun());
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(read.bits.readByte(), 0xC3);
  EXPECT_TRUE(read.bits.overrun());
}

TEST(BitReader, AnEmptyStreamGivesZeroBits) {
  ReadFixture read({});
  EXPECT_EQ(read.bits.readBits(32), 0u);
  EXPECT_TRUE(read.bits.overrun());
}

TEST(BitReader, OverrunCountsOnlyBitsDelivered) {
  // Reading the very last bit is not an overrun, even though the reader looks ahead.
  ReadFixture read(fromHex("AB CD"));
  EXPECT_EQ(read.bits.readBits(16), 0xABCDu);
  EXPECT_FALSE(read.bits.overrun());
  // The seventeenth bit of a sixteen-bit stream is the first one not backed by data.
  read.bits.readBit();
  EXPECT_TRUE(read.bits.overrun());
  // Sticky across a seek, until cleared.
  read.bits.seekForRead(0);
  EXPECT_TRUE(read.bits.overrun());
  read.bits.clearOverrun();
  EXPECT_FALSE(read.bits.overrun());
}

TEST(BitReader, SeekToTheEndRepeatsTheByteDeliveredBeforeTheSeek) {
  ReadFixture read(fromHex("5A 77 00"));
  EXPECT_EQ(read.bits.readByte(), 0x5A);
  // Seeking to the size itself is accepted. The byte repeated is 5A, the last one delivered, not
  // the 00 that ends the data.
  read.bits.seekForRead(3);
  EXPECT_EQ(read.bits.readByte(), 0x5A);
  EXPECT_TRUE(read.bits.overrun());
}

// The block-buffered reader against a plain one-byte-at-a-time model, over random reads,
// seeks and reads past the end.
TEST(BitReader, MatchesByteAtATimeModel) {
  // The fixed seed makes each run use the same sequence, so a reported round and op can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    // The first ten rounds use 0 to 19 bytes, so reads soon pass the end; later rounds can reach
    // 199999 bytes.
    Bytes bytes(random() % (round < 10 ? 20 : 200000));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    ReadFixture read(bytes);
    testing::ByteAtATimeModel model(bytes.data(), bytes.size());
    for (int op = 0; op < 2000; ++op) {
      const unsigned kind = random() % 10;
      if (kind == 1 && op % 3 == 0) {
        // A failed seek moves nothing and drops the rest of the current byte.
        EXPECT_NE(read.bits.seekForRead(-1 - static_cast<std::int64_t>(random() % 5)), 0);
        model.seek(0, false);
      } else if (kind == 0) {
        // The target can be up to two bytes past the end, and such a seek must still succeed.
        const std::size_t to = random() % (bytes.size() + 3);
        EXPECT_EQ(read.bits.seekForRead(static_cast<std::int64_t>(to)), 0);
        model.seek(to, true);
      } else {
        const int n = 1 + static_cast<int>(random() % 32);
        // An assertion stops the test here, since one mismatch would put later steps out of line
        // too.
        ASSERT_EQ(read.bits.readBits(n), model.bits(n)) << "round " << round << " op " << op;
      }
      ASSERT_EQ(read.bits.overrun(), model.overrun()) << "round " << round << " op " << op;
    }
  }
}

}  // namespace
}  // namespace datrepack
