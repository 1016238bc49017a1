// The entry decoding one bit call at a time through a RingWindow: the plain form of the
// coding, against which the fast decoder is checked (tests, fuzzer) and measured (benchmarks).
#ifndef DATREPACK_TESTS_SUPPORT_PLAIN_DECODER_H_
#define DATREPACK_TESTS_SUPPORT_PLAIN_DECODER_H_

#include <cstdint>
#include <cstring>

#include "archive/archive_format.h"
#include "bitstream/bit_reader.h"
#include "support/ring_window.h"

namespace datrepack::testing {

// Decodes as decodeEntry() does: `size` bytes into `buffer`, zeros after an early end code.
inline void decodeEntryPlain(BitReader& bits, std::int64_t offset, std::uint8_t* buffer,
                             std::int32_t size) {
  RingWindow window(format::kWindowSize);
  bits.seekForRead(offset);
  std::int32_t produced = 0;
  while (produced < size) {
    if (bits.readBit() == 1) {
      const auto byte = static_cast<std::uint8_t>(bits.readByte());
      buffer[produced++] = byte;
      window.put(byte);
      continue;
    }
    const std::uint32_t position = bits.readBits(format::kPositionBits);
    if (position == 0) break;
    const std::uint32_t length = bits.readBits(format::kLengthBits) + format::kMinCopy;
    for (std::uint32_t k = 0; k < length && produced < size; ++k) {
      const std::uint8_t byte = window.fetch(position - 1 + k);
      buffer[produced++] = byte;
      window.put(byte);
    }
  }
  if (produced < size) std::memset(buffer + produced, 0, static_cast<std::size_t>(size - produced));
}

}  // namespace datrepack::testing

#endif  // DATREPACK_TESTS_SUPPORT_PLAIN_DECODER_H_
