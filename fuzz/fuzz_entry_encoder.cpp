// The entry encoder on arbitrary bytes at fast and best: the plain decoder gives the input
// back, every code keeps the copy rules, the checksum is the sum of the coded bytes, best is
// never longer than fast or than literals, and each fed in pieces (their size taken from the
// first byte) writes what it writes fed whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/entry_coding.h"
#include "archive/entry_encoder.h"
#include "support/code_rules.h"

namespace {

using datrepack::CompressionLevel;

std::int64_t checked(CompressionLevel level, const std::vector<std::uint8_t>& input) {
  const datrepack::EncodedEntry coded = datrepack::encode(level, input);
  const auto size = static_cast<std::int32_t>(input.size());
  const datrepack::testing::CodeReport report =
      datrepack::testing::checkCodes(coded.bytes.data(), coded.bytes.size(), size);
  if (!report.broken.empty()) std::abort();
  if (datrepack::testing::decodePlain(coded.bytes, size) != input) std::abort();
  if (coded.checksum != datrepack::byteSum(coded.bytes.data(), coded.bytes.size())) std::abort();
  return report.bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<std::uint8_t> input(data, data + size);
  const std::int64_t fast = checked(CompressionLevel::kFast, input);
  const std::int64_t best = checked(CompressionLevel::kBest, input);
  if (best > fast || best > 9 * static_cast<std::int64_t>(size)) std::abort();

  if (size > 0) {
    const std::size_t piece = 1 + data[0] * 61u;
    for (CompressionLevel level : {CompressionLevel::kFast, CompressionLevel::kBest}) {
      std::vector<std::uint8_t> coded;
      datrepack::VectorSink sink(coded);
      std::uint32_t checksum = 0;
      datrepack::EntryEncoder encoder(level);
      for (std::size_t at = 0; at < size; at += piece)
        encoder.code(data + at, std::min(piece, size - at), sink, checksum);
      encoder.finish(sink, checksum);
      if (coded != datrepack::encode(level, input).bytes) std::abort();
    }
  }
  return 0;
}
