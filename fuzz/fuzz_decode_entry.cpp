// decodeEntry on arbitrary coded data and size, against the plain decoder, with an output
// buffer of exactly the claimed size so that any overrun is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "archive/entry_coding.h"
#include "bitstream/bit_reader.h"
#include "support/plain_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // At most eight bytes per coded byte, as the reader allows, and below 128 KiB.
  const std::int32_t asked = data[0] | data[1] << 8 | (data[2] & 0x01) << 16;
  const auto claimed = static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(asked), 8 * (size - 3) + 16));
  const std::span<const std::uint8_t> coded(data + 3, size - 3);
  auto fast = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(claimed) + 0);
  auto plain = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(claimed) + 0);
  bool fastOverrun, plainOverrun;
  {
    datrepack::BitReader bits(coded);
    datrepack::decodeEntry(bits, 0, fast.get(), claimed);
    fastOverrun = bits.overrun();
  }
  {
    datrepack::BitReader bits(coded);
    datrepack::testing::decodeEntryPlain(bits, 0, plain.get(), claimed);
    plainOverrun = bits.overrun();
  }
  if (fastOverrun != plainOverrun ||
      std::memcmp(fast.get(), plain.get(), static_cast<std::size_t>(claimed)) != 0) {
    std::abort();
  }
  return 0;
}
