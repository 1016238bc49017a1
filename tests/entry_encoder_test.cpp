#include "archive/entry_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "archive/entry_coding.h"
#include "support/code_rules.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;

const char* nameOf(CompressionLevel level) {
  switch (level) {
    case CompressionLevel::kStore:
      return "store";
    case CompressionLevel::kFast:
      return "fast";
    case CompressionLevel::kBest:
      return "best";
  }
  return "?";
}

Bytes randomBytes(std::size_t n, unsigned alphabet, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(n);
  for (auto& b : data) b = static_cast<std::uint8_t>('a' + random() % alphabet);
  return data;
}

// Random bytes in which no three consecutive bytes occur twice: no copy but the ones a test
// builds in.
Bytes uniqueTriples(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<bool> seen(1 << 24);
  Bytes data;
  while (data.size() < n) {
    const auto b = static_cast<std::uint8_t>(random());
    if (data.size() >= 2) {
      const std::size_t k = data.size();
      const std::uint32_t triple = data[k - 2] << 16 | data[k - 1] << 8 | b;
      if (seen[triple]) continue;
      seen[triple] = true;
    }
    data.push_back(b);
  }
  return data;
}

// Words from a small vocabulary with spaces and line ends: many short and medium matches.
Bytes wordText(std::size_t n, std::uint32_t seed) {
  static const char* const kWords[] = {"the",   "window", "copy",  "of",   "literal", "code",
                                       "entry", "and",    "bytes", "to",   "a",       "slot",
                                       "which", "is",     "from",  "back", "position"};
  std::mt19937 random(seed);
  Bytes data;
  while (data.size() < n) {
    const std::string word = kWords[random() % std::size(kWords)];
    data.insert(data.end(), word.begin(), word.end());
    data.push_back(random() % 9 == 0 ? '\n' : ' ');
  }
  data.resize(n);
  return data;
}

// Coded bytes gathered in memory; refuses a piece that takes them past `limit`, and counts the
// refusals.
struct Sink final : CodedSink {
  explicit Sink(std::size_t limit = SIZE_MAX) : gathered(bytes, limit) {}
  std::uint8_t* room(std::size_t size) override { return gathered.room(size); }
  bool commit(std::size_t size) override {
    if (gathered.commit(size)) return true;
    ++refusals;
    return false;
  }
  Bytes bytes;
  VectorSink gathered;
  int refusals = 0;
};

// Encodes at `level`, decodes with the plain decoder, checks the codes' rules and the
// checksum; returns the code bits.
std::int64_t roundTrip(CompressionLevel level, const Bytes& data, const std::string& what) {
  const EncodedEntry coded = encode(level, data);
  const auto size = static_cast<std::int32_t>(data.size());
  EXPECT_EQ(testing::decodePlain(coded.bytes, size), data) << nameOf(level) << ": " << what;
  const testing::CodeReport report =
      testing::checkCodes(coded.bytes.data(), coded.bytes.size(), size);
  EXPECT_EQ(report.broken, "") << nameOf(level) << ": " << what;
  EXPECT_EQ(coded.checksum, byteSum(coded.bytes.data(), coded.bytes.size()))
      << nameOf(level) << ": " << what;
  return report.bits;
}

// Both levels round trip, and best is never beaten by fast or by literals.
void roundTripBoth(const Bytes& data, const std::string& what) {
  const std::int64_t fast = roundTrip(CompressionLevel::kFast, data, what);
  const std::int64_t best = roundTrip(CompressionLevel::kBest, data, what);
  EXPECT_LE(best, fast) << what;
  EXPECT_LE(best, 9 * static_cast<std::int64_t>(data.size())) << what;
}

TEST(EntryEncoder, RoundTripsEverySmallSize) {
  for (std::size_t n = 0; n <= 64; ++n) {
    for (unsigned alphabet : {1u, 2u, 26u}) {
      const Bytes data = randomBytes(n, alphabet, static_cast<std::uint32_t>(n));
      const std::string what =
          "size " + std::to_string(n) + ", alphabet " + std::to_string(alphabet);
      roundTripBoth(data, what);
      EXPECT_EQ(roundTrip(CompressionLevel::kBest, data, what), testing::optimalBits(data)) << what;
    }
  }
}

TEST(EntryEncoder, RoundTripsAroundWindowSizes) {
  for (std::size_t base : {8192u, 16384u, 24576u, 65536u}) {
    for (std::size_t n : {base - 19, base - 18, base - 1, base, base + 1, base + 17, base + 18}) {
      roundTripBoth(wordText(n, static_cast<std::uint32_t>(n)), "text of " + std::to_string(n));
      roundTripBoth(randomBytes(n, 2, static_cast<std::uint32_t>(n)),
                    "two symbols, " + std::to_string(n));
    }
  }
}

TEST(EntryEncoder, RunsOfOneByte) {
  // A literal, then copies that overlap themselves from one byte back: 18 bytes per copy, and
  // what is left at the end takes one literal (1 byte) or one more copy (2 to 17 bytes, where
  // a copy costs what two literals do).
  auto optimum = [](std::int64_t n) {
    const std::int64_t rest = n - 1, copies = rest / 18, left = rest % 18;
    return 9 + 18 * copies + (left == 0 ? 0 : left == 1 ? 9 : 18);
  };
  for (std::size_t n : {1u, 2u, 3u, 4u, 19u, 20u, 21u, 22u, 37u, 38u, 39u, 40u, 1000u, 8191u, 8192u,
                        8193u, 8211u, 100000u}) {
    const Bytes data(n, 0x5A);
    const std::string what = "run of " + std::to_string(n);
    roundTripBoth(data, what);
    EXPECT_EQ(roundTrip(CompressionLevel::kBest, data, what), optimum(static_cast<std::int64_t>(n)))
        << what;
    if (n <= 1000) {
      EXPECT_EQ(testing::optimalBits(data), optimum(static_cast<std::int64_t>(n))) << what;
    }
  }
  // Zeros are what the window starts with; a copy from it would decode the same, but it is
  // never read.
  roundTripBoth(Bytes(5000, 0), "run of zeros");
}

TEST(EntryEncoder, RepeatsAtTheWindowsEdge) {
  // Bytes repeated `distance` later: the repeat is a copy only within 8174 bytes. 8191 and 8192
  // reach the slot being written and 8193 a slot already overwritten.
  for (std::int64_t distance : {8174, 8175, 8191, 8192, 8193}) {
    Bytes data = uniqueTriples(static_cast<std::size_t>(distance), 7);
    const Bytes head(data.begin(), data.begin() + 3000);
    data.insert(data.end(), head.begin(), head.end());
    const std::string what = "repeat at " + std::to_string(distance);
    roundTripBoth(data, what);
    const std::int64_t best = roundTrip(CompressionLevel::kBest, data, what);
    EXPECT_EQ(best, testing::optimalBits(data)) << what;
    // Within reach: 166 copies of 18 bytes and one of 12.
    EXPECT_EQ(best, distance == 8174 ? 9 * distance + 18 * 167 : 9 * (distance + 3000)) << what;
  }
}

TEST(EntryEncoder, CopiesNeverStartAtSlot8191) {
  // The only repeat starts at slot 8191: the best coding takes it from slot 0 (position 8192)
  // on, one byte shorter, after a literal.
  Bytes data = uniqueTriples(8300, 9);
  const Bytes piece(data.begin() + 8191, data.begin() + 8191 + 18);
  data.insert(data.end(), piece.begin(), piece.end());
  roundTripBoth(data, "repeat of slot 8191");
  EXPECT_EQ(roundTrip(CompressionLevel::kBest, data, "repeat of slot 8191"), 9 * 8301 + 18);
  EXPECT_EQ(testing::optimalBits(data), 9 * 8301 + 18);
}

TEST(EntryEncoder, BestIsOptimalOnSmallAlphabets) {
  std::mt19937 random(21);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + random() % 400;
    const unsigned alphabet = 1 + random() % 4;
    Bytes data = randomBytes(n, alphabet, random());
    // Some rounds mix in random bytes, so that matches come and go.
    if (round % 3 == 0) {
      for (auto& b : data)
        if (random() % 5 == 0) b = static_cast<std::uint8_t>(random());
    }
    const std::string what = "round " + std::to_string(round);
    ASSERT_EQ(roundTrip(CompressionLevel::kBest, data, what), testing::optimalBits(data)) << what;
  }
}

TEST(EntryEncoder, BestIsOptimalOverSeveralWindows) {
  for (std::uint32_t seed : {1u, 2u}) {
    // Text, runs and random stretches, with a small alphabet in places so that copies abound.
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < 40000) {
      const std::size_t kind = random() % 4;
      const std::size_t n = 1 + random() % 700;
      const Bytes piece = kind == 0   ? wordText(n, random())
                          : kind == 1 ? Bytes(n, static_cast<std::uint8_t>(random()))
                          : kind == 2 ? randomBytes(n, 256, random())
                                      : randomBytes(n, 3, random());
      data.insert(data.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(roundTrip(CompressionLevel::kBest, data, "mixed"), testing::optimalBits(data))
        << seed;
  }
}

TEST(EntryEncoder, BestIsOptimalWhereManyPositionsShareTheirFirstBytes) {
  // Runs of one byte between random ones: every position in a run begins like hundreds of
  // others within reach and few match 18 bytes, so that the search takes the whole window at
  // each; the trees take over from the chains partway, and must hold the whole window: noise
  // from the start comes back 7000 bytes on, after the runs.
  for (int run : {8, 16}) {
    std::mt19937 random(static_cast<std::uint32_t>(run));
    const Bytes noise = uniqueTriples(400, static_cast<std::uint32_t>(run));
    Bytes data = noise;
    auto runs = [&](std::size_t until) {
      while (data.size() < until) {
        data.insert(data.end(), static_cast<std::size_t>(run), 'a');
        for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(random()));
      }
    };
    runs(7000);
    data.insert(data.end(), noise.begin(), noise.end());
    runs(20000);
    const std::string what = "runs of " + std::to_string(run);
    EXPECT_EQ(roundTrip(CompressionLevel::kBest, data, what), testing::optimalBits(data)) << what;
  }
}

TEST(EntryEncoder, BestIsOptimalWhereTheChainsTakeOverAgain) {
  // Runs of one byte make the trees take over from the chains; tens of thousands of positions
  // on, in bytes that copy pieces from anywhere within reach (up to the farthest), the chains
  // take over again, and must then hold the whole window behind them.
  std::mt19937 random(7);
  Bytes data = randomBytes(400, 256, 7);
  while (data.size() < 12000) {
    data.insert(data.end(), 8, 'a');
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(random()));
  }
  while (data.size() < 110000) {
    if (random() % 2 == 0) {
      for (std::uint32_t k = random() % 8; k > 0; --k)
        data.push_back(static_cast<std::uint8_t>(random()));
    } else {
      const std::size_t distance = random() % 4 == 0 ? 8174 - random() % 4 : 3 + random() % 8171;
      for (std::uint32_t k = 3 + random() % 20; k > 0; --k)
        data.push_back(data[data.size() - distance]);
    }
  }
  EXPECT_EQ(roundTrip(CompressionLevel::kBest, data, "runs, then copies"),
            testing::optimalBits(data));
}

TEST(EntryEncoder, RepeatsAfterLongIncompressibleStretches) {
  // Noise makes fast look at fewer positions the longer its searches fail; a repeat after it
  // (of every length, from near and from the window's far end, and of the noise itself) must
  // still come out as exact, conservative copies or literals.
  std::mt19937 random(31);
  Bytes data;
  for (std::size_t stretch : {100u, 1000u, 5000u, 70000u, 300000u}) {
    for (std::size_t length : {3u, 4u, 7u, 18u, 19u, 40u}) {
      for (std::size_t distance : {length, std::size_t{8174}, std::size_t{8175}}) {
        const Bytes noise = randomBytes(stretch, 256, random());
        data.insert(data.end(), noise.begin(), noise.end());
        if (distance > data.size()) continue;  // no byte that far back yet
        // Early on the far end lies before the data's start: the repeat then comes from there.
        const std::size_t from = data.size() - std::min(distance, data.size());
        for (std::size_t k = 0; k < length; ++k) data.push_back(data[from + k]);
      }
    }
  }
  roundTripBoth(data, "noise and repeats");
}

TEST(EntryEncoder, FastFindsCopiesAgainAfterNoise) {
  // Text after 1 MiB of noise codes about as small as the same text alone: the first copies
  // found after the noise make fast look at every position again. (The noise takes at most
  // 9 bits a byte.)
  const Bytes noise = randomBytes(1 << 20, 256, 14);
  for (const Bytes& text : {wordText(200000, 15), randomBytes(200000, 4, 16)}) {
    Bytes data = noise;
    data.insert(data.end(), text.begin(), text.end());
    const std::int64_t after = roundTrip(CompressionLevel::kFast, data, "text after noise") -
                               9 * static_cast<std::int64_t>(noise.size());
    const std::int64_t alone = roundTrip(CompressionLevel::kFast, text, "text alone");
    EXPECT_LE(after, alone + alone / 100) << alone;
  }
}

TEST(EntryEncoder, OutputDoesNotDependOnHowTheEntryIsCut) {
  Bytes data = wordText(200000, 4);
  const Bytes noise = randomBytes(70000, 256, 5);
  data.insert(data.begin() + 50000, noise.begin(), noise.end());
  data.insert(data.begin() + 150000, 40000, 'x');
  std::mt19937 random(6);
  for (CompressionLevel level :
       {CompressionLevel::kStore, CompressionLevel::kFast, CompressionLevel::kBest}) {
    const EncodedEntry whole = encode(level, data);
    // One encoder for every way of cutting: each entry also starts clean after the last.
    EntryEncoder encoder(level);
    for (int cut = 0; cut < 5; ++cut) {
      Sink sink;
      std::uint32_t checksum = 0;
      for (std::size_t at = 0; at < data.size();) {
        const std::size_t piece = cut == 0   ? 1
                                  : cut == 1 ? 7
                                  : cut == 2 ? 65535
                                  : cut == 3 ? random() % 3000
                                             : 1 + random() % 300000;
        const std::size_t n = std::min(piece, data.size() - at);
        ASSERT_TRUE(encoder.code(data.data() + at, n, sink, checksum));
        at += n;
      }
      ASSERT_TRUE(encoder.finish(sink, checksum));
      EXPECT_EQ(sink.bytes, whole.bytes) << nameOf(level) << ", cut " << cut;
      EXPECT_EQ(checksum, whole.checksum) << nameOf(level) << ", cut " << cut;
    }
  }
}

TEST(EntryEncoder, ARefusingSinkDropsTheEntry) {
  // The sink takes 1000 bytes and refuses the piece that passes them: coding stops there, and
  // the next piece begins a new entry with a fresh window. (Noise: every level commits as it
  // goes.)
  const Bytes first = randomBytes(300000, 256, 11), second = wordText(100000, 12);
  for (CompressionLevel level :
       {CompressionLevel::kStore, CompressionLevel::kFast, CompressionLevel::kBest}) {
    EntryEncoder encoder(level);
    Sink full(1000);
    std::uint32_t checksum = 0;
    EXPECT_FALSE(encoder.code(first.data(), first.size(), full, checksum)) << nameOf(level);
    EXPECT_EQ(full.refusals, 1) << nameOf(level);
    Sink sink;
    checksum = 0;
    ASSERT_TRUE(encoder.code(second.data(), second.size(), sink, checksum));
    ASSERT_TRUE(encoder.finish(sink, checksum));
    EXPECT_EQ(sink.bytes, encode(level, second).bytes) << nameOf(level);
  }
}

TEST(EntryEncoder, EachEntryIsCodedAsIfAlone) {
  // One encoder for many entries that begin with the same bytes, so that a position left from
  // an earlier entry would be a perfect match: the tables must pass over them, also when the
  // numbers they hold positions by run on over many entries and over entries of every size.
  const Bytes text = wordText(70000, 13);
  for (CompressionLevel level : {CompressionLevel::kFast, CompressionLevel::kBest}) {
    EntryEncoder encoder(level);
    int entry = 0;
    for (int round = 0; round < 6; ++round) {
      for (std::size_t size : {1u, 3u, 4u, 19u, 1000u, 8200u, 40000u, 70000u, 5u, 33000u}) {
        const Bytes data(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
        Sink sink;
        std::uint32_t checksum = 0;
        ASSERT_TRUE(encoder.code(data.data(), data.size(), sink, checksum));
        ASSERT_TRUE(encoder.finish(sink, checksum));
        ASSERT_EQ(sink.bytes, encode(level, data).bytes) << nameOf(level) << ", entry " << entry;
        ++entry;
      }
    }
  }
}

TEST(EntryEncoder, StoreIsTheLiteralCoder) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 57343u, 57344u, 57345u, 200003u}) {
    const Bytes data = randomBytes(n, 256, static_cast<std::uint32_t>(n));
    Bytes expected(static_cast<std::size_t>(literalCodedBytes(static_cast<std::int64_t>(n))));
    const std::uint32_t sum = encodeLiterals(data.data(), n, expected.data());
    const EncodedEntry coded = encode(CompressionLevel::kStore, data);
    EXPECT_EQ(coded.bytes, expected) << n;
    EXPECT_EQ(coded.checksum, sum) << n;
  }
}

TEST(EntryEncoder, BestSettlesAsItGoes) {
  // The unsettled part of the parse stays small on text, noise, runs and repeats alike (runs
  // and repeats offer paths side by side that need not meet): memory does not grow with the
  // entry. It is settled every 1024 positions.
  Bytes data = wordText(1 << 20, 8);
  const Bytes noise = randomBytes(1 << 20, 256, 9);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 1 << 20, 'z');
  for (std::size_t i = 0; i < (1u << 20); ++i) data.push_back(noise[i % 100]);
  const Bytes pairs = randomBytes(1 << 20, 2, 10);
  data.insert(data.end(), pairs.begin(), pairs.end());
  EntryEncoder encoder(CompressionLevel::kBest);
  Sink sink;
  std::uint32_t checksum = 0;
  ASSERT_TRUE(encoder.code(data.data(), data.size(), sink, checksum));
  ASSERT_TRUE(encoder.finish(sink, checksum));
  EXPECT_LT(encoder.peakPending(), 4096);
}

}  // namespace
}  // namespace datrepack
