#include "archive/entry_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "archive/archive_test_hooks.h"
#include "support/plain_decoder.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::fromHex;
using testing::toHex;

// Decodes `size` bytes of `coded`, placed at offset `offset` of bytes that end with it, with
// the fast or the plain decoder. The buffer starts full of 0xEE so that bytes the decoder fails
// to set show.
struct Decoded {
  Bytes bytes;
  bool overrun;
  std::int64_t spanned;  // what the fast decoder says the entry's data spans
};
Decoded decode(const Bytes& coded, std::int32_t size, bool plain = false, std::int64_t offset = 0) {
  Bytes file(static_cast<std::size_t>(offset), 0x77);
  file.insert(file.end(), coded.begin(), coded.end());
  BitReader bits(file);
  Bytes out(static_cast<std::size_t>(size), 0xEE);
  std::int64_t spanned = -1;
  if (plain) {
    testing::decodeEntryPlain(bits, offset, out.data(), size);
  } else {
    spanned = decodeEntry(bits, offset, out.data(), size);
  }
  return {out, bits.overrun(), spanned};
}

TEST(DecodeEntry, WorkedExamples) {
  const struct {
    const char* what;
    const char* coded;
    std::int32_t size;
    const char* output;
    bool overrun;
    std::int64_t spanned;  // coded bytes up to the one with the last bit read (without overrun)
  } cases[] = {
      {"overlapping copy reads what it just stored", "B0 D8 80 01 20", 7, "61 62 61 62 61 62 61",
       false, 5},
      {"positions are absolute: 1 is the entry's first byte", "B0 D8 AC 76 40 00 40", 7,
       "61 62 63 64 61 62 63", false, 7},
      {"a run from position 1", "BC 00 02 20", 5, "78 78 78 78 78", false, 4},
      {"the window starts zero-filled", "01 90 00", 3, "00 00 00", false, 3},
      {"a literal alone", "A0 80", 1, "41", false, 2},
      {"a copy is cut at the size", "B0 80 03 E0", 10, "61 61 61 61 61 61 61 61 61 61", false, 4},
      {"an end code after a complete entry is never read", "B0 D8 80 01 20 00 00", 7,
       "61 62 61 62 61 62 61", false, 5},
      {"an early end code zero-fills the rest", "B0 D8 80 00", 5, "61 62 00 00 00", false, 4},
      {"truncated data repeats the last byte and overruns", "B0 80", 3, "61 00 00", true, 0},
      {"size 0 reads nothing", "", 0, "", false, 0},
  };
  for (const auto& c : cases) {
    for (bool plain : {false, true}) {
      const Decoded d = decode(fromHex(c.coded), c.size, plain);
      EXPECT_EQ(toHex(d.bytes), c.output) << c.what << (plain ? " (plain)" : "");
      EXPECT_EQ(d.overrun, c.overrun) << c.what << (plain ? " (plain)" : "");
      if (!plain && !c.overrun) {
        EXPECT_EQ(d.spanned, c.spanned) << c.what;
      }
    }
  }
}

TEST(DecodeEntry, WindowWrapsAfter8192Bytes) {
  Bytes data(8192);
  std::mt19937 random(3);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (bool plain : {false, true}) {
    BitWriter first;
    for (std::uint8_t b : data) first.literal(b);
    first.copy(1, 0);  // slots 0, 1, 2, each read just before it is overwritten
    Decoded d = decode(first.bytes(), 8195, plain);
    EXPECT_EQ(Bytes(d.bytes.begin() + 8192, d.bytes.end()), Bytes(data.begin(), data.begin() + 3));

    BitWriter second;
    for (std::uint8_t b : data) second.literal(b);
    second.copy(8191, 1);  // slots 8190, 8191, then 0 and 1, which this copy just filled
    d = decode(second.bytes(), 8196, plain);
    EXPECT_EQ(Bytes(d.bytes.begin() + 8192, d.bytes.end()),
              (Bytes{data[8190], data[8191], data[8190], data[8191]}));
  }
}

TEST(DecodeEntry, StartsAtTheGivenOffsetWithAFreshWindow) {
  // The filler before the entry must neither be decoded nor reach the window.
  const Decoded d = decode(fromHex("01 90 00"), 3, false, 1000);
  EXPECT_EQ(toHex(d.bytes), "00 00 00");
  EXPECT_EQ(d.spanned, 3);
}

// Round trips through the test encoder's copy codes, and the fast decoder against the plain
// one on the same streams, truncated and damaged ones included.
TEST(DecodeEntry, FastMatchesPlainOnRandomStreams) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    // Short entries, entries within one output piece, and entries over several pieces.
    const std::size_t n = random() % (round < 20 ? 64 : round < 45 ? 40000 : 300000);
    Bytes data(n);
    if (round % 2 == 0) {
      const unsigned alphabet = 1 + random() % 6;  // few symbols: many copies
      for (auto& b : data)
        b = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : random() % alphabet);
    } else {
      // Runs of random bytes (long runs of literal codes, starting at every bit of a byte)
      // between repeated pieces.
      for (std::size_t i = 0; i < n;) {
        const std::size_t run = 1 + random() % 60;
        const bool repeat = i >= 20 && random() % 2 == 0;
        for (std::size_t k = 0; k < run && i < n; ++k, ++i)
          data[i] = repeat ? data[i - 20] : static_cast<std::uint8_t>(random());
      }
    }
    Bytes coded = testing::encodeWithCopies(data, static_cast<std::uint32_t>(round));
    const auto size = static_cast<std::int32_t>(n);
    const Decoded whole = decode(coded, size);
    ASSERT_EQ(whole.bytes, data) << "round " << round;
    ASSERT_FALSE(whole.overrun);
    ASSERT_EQ(whole.spanned, static_cast<std::int64_t>(coded.size())) << "round " << round;

    // Damage: flip bits, cut the stream short, ask for more than it holds.
    for (int k = 0; k < 3 && !coded.empty(); ++k)
      coded[random() % coded.size()] ^= 1u << (random() % 8);
    coded.erase(coded.end() - static_cast<std::ptrdiff_t>(coded.size() / 4), coded.end());
    for (std::int32_t claimed : {size, size + 100}) {
      const Decoded fast = decode(coded, claimed);
      const Decoded plain = decode(coded, claimed, true);
      ASSERT_EQ(fast.bytes, plain.bytes) << "round " << round;
      ASSERT_EQ(fast.overrun, plain.overrun) << "round " << round;
    }
  }
}

// Builds a stream code by code beside the bytes it stands for, copies made byte by byte.
class Stream {
 public:
  Stream& literals(int count, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    for (int k = 0; k < count; ++k) {
      const auto b = static_cast<std::uint8_t>(random());
      codes_.literal(b);
      bytes_.push_back(b);
    }
    return *this;
  }
  // A copy of `length` (3 to 18) bytes from `distance` (1 to 8192) back.
  Stream& copy(std::int64_t distance, int length) {
    const auto at = static_cast<std::int64_t>(bytes_.size());
    const auto position = static_cast<unsigned>(((at - distance + 1) % 8192 + 8192) % 8192);
    EXPECT_NE(position, 0u) << "a copy that would be the end code";
    codes_.copy(position, static_cast<unsigned>(length - 3));
    for (int k = 0; k < length; ++k) {
      const std::int64_t from = at + k - distance;
      bytes_.push_back(from < 0 ? 0 : bytes_[static_cast<std::size_t>(from)]);
    }
    return *this;
  }
  Stream& endCode() {
    codes_.endCode();
    return *this;
  }
  std::size_t bits() const { return codes_.bitCount(); }
  Bytes coded() const { return codes_.bytes(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  BitWriter codes_;
  Bytes bytes_;
};

// The decoder takes 64 codes' worth of nine-bit units at a time where the entry goes on long
// enough; these streams put copy codes and end codes across the edges of such blocks and end
// entries near where a block would take the output past the size.
TEST(DecodeEntry, CodesAcrossBlockEdges) {
  const struct {
    const char* what;
    std::function<void(Stream&)> build;
  } cases[] = {
      {"a copy code in a block's last unit and the next block's first",
       [](Stream& s) { s.literals(63).copy(40, 18).literals(63).copy(7, 5).literals(900); }},
      {"copy codes only after one literal: every block ends inside one",
       [](Stream& s) {
         s.literals(1);
         for (int k = 0; k < 400; ++k) s.copy(1 + k % 300, 3 + k % 16);
       }},
      {"copy codes only, all of 18 bytes: each block the most it can make",
       [](Stream& s) {
         s.literals(20);
         for (int k = 0; k < 200; ++k) s.copy(20, 18);
       }},
      {"distances below 16, each length, between literal runs",
       [](Stream& s) {
         s.literals(700);
         for (int d = 1; d < 16; ++d)
           for (int length = 3; length <= 18; ++length) s.literals(d % 3).copy(d, length);
       }},
      {"distances reaching the zeros before the entry",
       [](Stream& s) { s.literals(30).copy(8000, 18).copy(8192, 9).literals(700).copy(8192, 4); }},
      {"runs of literal codes of every length from 0 to 64 between copy codes",
       [](Stream& s) {
         s.literals(100);
         for (int run = 0; run <= 64; ++run) s.literals(run, run).copy(97, 3 + run % 16);
       }},
  };
  for (const auto& c : cases) {
    Stream stream;
    c.build(stream);
    const Bytes coded = stream.coded();
    const auto whole = static_cast<std::int32_t>(stream.bytes().size());
    // Every size from one block's worth short of the whole to the whole, and more than the
    // stream holds (which the plain decoder reads as the repeated last byte).
    for (std::int32_t size = std::max(0, whole - 700); size <= whole + 40; ++size) {
      const Decoded fast = decode(coded, size);
      const Decoded plain = decode(coded, size, true);
      ASSERT_EQ(fast.bytes, plain.bytes) << c.what << ", size " << size;
      ASSERT_EQ(fast.overrun, plain.overrun) << c.what << ", size " << size;
      if (size <= whole) {
        ASSERT_EQ(fast.bytes, Bytes(stream.bytes().begin(), stream.bytes().begin() + size))
            << c.what << ", size " << size;
      }
    }
    EXPECT_EQ(decode(coded, whole).spanned, static_cast<std::int64_t>(coded.size())) << c.what;
  }
}

TEST(DecodeEntry, EndCodeInsideABlock) {
  // The end code at each unit of a block, the last one included (where its position spans two
  // blocks), after a copy code or a literal code, with codes after it that must not be read.
  for (int lead = 0; lead < 130; ++lead) {
    Stream stream;
    stream.literals(lead);
    if (lead % 2 == 1) stream.copy(1, 3);
    const auto ended = static_cast<std::int32_t>(stream.bytes().size());
    stream.endCode();
    const std::size_t endBits = stream.bits();
    stream.literals(900);
    const Decoded d = decode(stream.coded(), ended + 1000);
    Bytes expected(stream.bytes().begin(), stream.bytes().begin() + ended);
    expected.resize(static_cast<std::size_t>(ended + 1000), 0);
    ASSERT_EQ(d.bytes, expected) << "lead " << lead;
    ASSERT_FALSE(d.overrun);
    ASSERT_EQ(d.spanned, static_cast<std::int64_t>((endBits + 7) / 8)) << "lead " << lead;
  }
}

TEST(EncodeLiterals, MatchesNineBitCodesAndSumsWhatItWrites) {
  std::mt19937 random(5);
  for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u, 1003u}) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    BitWriter expected;
    for (std::uint8_t b : data) expected.literal(b);
    Bytes out(static_cast<std::size_t>(literalCodedBytes(static_cast<std::int64_t>(n))));
    const std::uint32_t sum = encodeLiterals(data.data(), n, out.data());
    EXPECT_EQ(out, expected.bytes()) << n;
    EXPECT_EQ(sum, byteSum(out.data(), out.size())) << n;
    EXPECT_EQ(decode(out, static_cast<std::int32_t>(n)).bytes, data) << n;
  }
  // The 3- and 8-byte files of the writer's example take 4 and 9 bytes.
  EXPECT_EQ(literalCodedBytes(3), 4);
  EXPECT_EQ(literalCodedBytes(8), 9);
}

// Every coder the processor can run writes exactly the nine-bit codes and their sum, for every
// length of a last piece and every placement of input and output in memory, and nothing past
// the coded bytes.
TEST(EncodeLiterals, EveryCoderGivesTheSameBytesAtEveryLengthAndAlignment) {
  std::mt19937 random(6);
  for (std::size_t n = 0; n <= 200; ++n) {
    Bytes data(n + 8);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const auto codedBytes =
        static_cast<std::size_t>(literalCodedBytes(static_cast<std::int64_t>(n)));
    for (const LiteralKernel coder : {LiteralKernel::kPortable, LiteralKernel::kBitDeposit}) {
      if (!literalKernelAvailable(coder)) continue;
      for (std::size_t from = 0; from < 8; ++from) {
        BitWriter expected;
        for (std::size_t k = 0; k < n; ++k) expected.literal(data[from + k]);
        for (std::size_t to = 0; to < 8; ++to) {
          Bytes out(to + codedBytes + 16, 0xA5);
          const std::uint32_t sum =
              encodeLiteralsWith(coder, data.data() + from, n, out.data() + to);
          const Bytes written(out.begin() + to, out.begin() + to + codedBytes);
          ASSERT_EQ(written, expected.bytes()) << n << " " << from << " " << to;
          ASSERT_EQ(sum, byteSum(written.data(), written.size())) << n;
          for (std::size_t k = 0; k < out.size(); ++k) {
            if (k < to || k >= to + codedBytes) {
              ASSERT_EQ(out[k], 0xA5) << n << " byte " << k;
            }
          }
        }
      }
    }
  }
  if (!literalKernelAvailable(LiteralKernel::kBitDeposit)) {
    GTEST_SKIP() << "this processor or build has no PDEP; only the portable coder was checked";
  }
}

TEST(EncodeLiterals, BitDepositOnlyWherePdepRunsInHardware) {
  const struct {
    const char* what;
    const char* vendor;
    std::uint32_t signature;  // CPUID leaf 1, EAX
    bool hasBmi2;
    bool fast;
  } cases[] = {
      {"Intel Haswell, family 6", "GenuineIntel", 0x000306C3, true, true},
      {"an Intel processor without BMI2", "GenuineIntel", 0x000206A7, false, false},
      {"AMD Excavator, family 0x15", "AuthenticAMD", 0x00660F01, true, false},
      {"AMD Zen 2, family 0x17", "AuthenticAMD", 0x00830F10, true, false},
      {"Hygon Dhyana, family 0x18 (Zen)", "HygonGenuine", 0x00900F01, true, false},
      {"AMD Zen 3, family 0x19: base 0xF plus extended 0xA", "AuthenticAMD", 0x00A20F10, true,
       true},
      {"AMD Zen 5, family 0x1A", "AuthenticAMD", 0x00B40F40, true, true},
      {"family 0x17 from another vendor", "CentaurHauls", 0x00830F10, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bitDepositIsFast(c.vendor, c.signature, c.hasBmi2), c.fast) << c.what;
  }
}

TEST(ByteSum, WrapsModulo32Bits) {
  const Bytes bytes(17000000, 0xFF);  // 255 * 17e6 > 2^32
  EXPECT_EQ(byteSum(bytes.data(), bytes.size()),
            static_cast<std::uint32_t>(255ull * 17000000ull % (1ull << 32)));
}

}  // namespace
}  // namespace datrepack
