// What the entry encoder's output must be, checked from the outside: the rules each of its
// codes keeps, a brute-force optimum to hold its best level to, and the plain decoder over a
// byte buffer. Shared by the encoder's test and its fuzzer (header-only).
#ifndef DATREPACK_TESTS_SUPPORT_CODE_RULES_H_
#define DATREPACK_TESTS_SUPPORT_CODE_RULES_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bitstream/bit_reader.h"
#include "support/byte_model.h"
#include "support/plain_decoder.h"

namespace datrepack::testing {

struct CodeReport {
  std::string broken;     // the first rule broken, with where; empty when all are kept
  std::int64_t bits = 0;  // bits of codes, without the zero bits that complete the last byte
};

// Reads `coded` as the data of an entry of `size` bytes. Every copy must read only slots this
// entry has written, reach at most 8174 bytes back and end within the entry; there is no end
// code (which is what a copy from slot 8191 would have become); the data ends within its last
// byte, completed with zero bits.
inline CodeReport checkCodes(const std::uint8_t* coded, std::size_t length, std::int64_t size) {
  CodeReport report;
  ByteAtATimeModel bits(coded, length);
  auto fail = [&report](const std::string& what, std::int64_t at) {
    report.broken = what + " at output byte " + std::to_string(at);
    return report;
  };
  std::int64_t produced = 0;
  while (produced < size) {
    if (bits.bit() == 1) {
      bits.bits(8);
      report.bits += 9;
      ++produced;
      continue;
    }
    const std::int64_t slot = static_cast<std::int64_t>(bits.bits(13)) - 1;
    if (slot < 0) return fail("end code", produced);
    const std::int64_t copyLength = bits.bits(4) + 3;
    report.bits += 18;
    // The decoder reads the latest byte written to `slot`: from output position `source`.
    if (slot >= produced) return fail("copy from a slot not yet written", produced);
    const std::int64_t source = produced - 1 - (produced - 1 - slot) % 8192;
    if (produced - source > 8174)
      return fail("copy from " + std::to_string(produced - source) + " bytes back", produced);
    if (produced + copyLength > size) return fail("copy past the entry's end", produced);
    produced += copyLength;
  }
  if (bits.overrun()) return fail("data shorter than its codes", produced);
  if (static_cast<std::int64_t>(length) != (report.bits + 7) / 8)
    return fail("bytes after the codes", produced);
  const int spare = static_cast<int>((8 - report.bits % 8) % 8);
  if (spare > 0 && bits.bits(spare) != 0) return fail("last byte not completed with zeros", size);
  return report;
}

// The fewest code bits for `data` under the same rules, by trying every code at every
// position, backwards: a literal, or a copy of every length from every earlier position within
// 8174 bytes whose slot is not 8191 and whose bytes agree over that length.
inline std::int64_t optimalBits(const std::vector<std::uint8_t>& data) {
  const auto n = static_cast<std::int64_t>(data.size());
  std::unordered_map<std::uint32_t, std::vector<std::int64_t>> at;  // three bytes: positions
  for (std::int64_t i = 0; i + 3 <= n; ++i)
    at[data[i] | data[i + 1] << 8 | data[i + 2] << 16].push_back(i);
  std::vector<std::int64_t> cost(static_cast<std::size_t>(n) + 1, 0);
  for (std::int64_t i = n - 1; i >= 0; --i) {
    std::int64_t best = 9 + cost[i + 1];
    if (i + 3 <= n) {
      for (const std::int64_t j : at[data[i] | data[i + 1] << 8 | data[i + 2] << 16]) {
        if (j >= i) break;
        if (i - j > 8174 || j % 8192 == 8191) continue;
        for (std::int64_t l = 3; l <= 18 && i + l <= n && data[i + l - 1] == data[j + l - 1]; ++l)
          best = std::min(best, 18 + cost[i + l]);
      }
    }
    cost[i] = best;
  }
  return cost[0];
}

// decodeEntryPlain() over `coded`.
inline std::vector<std::uint8_t> decodePlain(const std::vector<std::uint8_t>& coded,
                                             std::int32_t size) {
  BitReader bits(coded);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0xEE);
  decodeEntryPlain(bits, 0, out.data(), size);
  return out;
}

}  // namespace datrepack::testing

#endif  // DATREPACK_TESTS_SUPPORT_CODE_RULES_H_
