// The bit stream's read operations over arbitrary bytes, driven by the input's first bytes,
// against a one-byte-at-a-time model of the same reads.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bitstream/bit_reader.h"
#include "support/byte_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t ops = data[0] % 64;
  if (size < 1 + ops) return 0;
  const std::uint8_t* program = data + 1;
  const std::uint8_t* bytes = data + 1 + ops;
  const std::size_t length = size - 1 - ops;
  datrepack::BitReader bits(std::span<const std::uint8_t>(bytes, length));
  datrepack::testing::ByteAtATimeModel model(bytes, length);
  for (std::size_t i = 0; i < ops; ++i) {
    const unsigned op = program[i];
    if (op >= 224) {
      const std::size_t to = (op - 224) * (length + 2) / 31;
      // Seeks up to two bytes past the end; a seek that fails moves nothing.
      model.seek(to, bits.seekForRead(static_cast<std::int64_t>(to)) == 0);
    } else if (op >= 192) {
      char name[16];
      const int capacity = 1 + static_cast<int>(op % 16);
      const int got = bits.readString(name, capacity);
      for (int k = 0; k <= got && k < capacity; ++k) {
        if (static_cast<unsigned char>(name[k]) != model.bits(8)) std::abort();
      }
    } else {
      const int n = 1 + op % 32;
      if (bits.readBits(n) != model.bits(n)) std::abort();
    }
    if (bits.overrun() != model.overrun()) std::abort();
  }
  return 0;
}
