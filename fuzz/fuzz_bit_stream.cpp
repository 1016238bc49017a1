// The bit stream's read operations over arbitrary bytes, driven by the input's first bytes,
// against a one-byte-at-a-time model of the same reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bitstream/bit_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t ops = data[0] % 64;
  if (size < 1 + ops) return 0;
  const std::uint8_t* program = data + 1;
  const std::uint8_t* bytes = data + 1 + ops;
  const std::size_t length = size - 1 - ops;
  // A stream over the input itself: no file system in the loop.
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(bytes), length, "rb");
  if (file == nullptr) return 0;
  datrepack::BitStream bits(datrepack::BitStream::Direction::kRead, file);
  unsigned modelByte = 0, modelMask = 0;
  std::size_t modelPos = 0;
  bool modelOverrun = false;
  auto modelBit = [&]() {
    if (modelMask == 0) {
      if (modelPos < length) {
        modelByte = bytes[modelPos];
      } else {
        modelOverrun = true;
      }
      ++modelPos;
      modelMask = 0x80;
    }
    const unsigned bit = (modelByte & modelMask) ? 1 : 0;
    modelMask >>= 1;
    return bit;
  };
  for (std::size_t i = 0; i < ops; ++i) {
    const unsigned op = program[i];
    if (op >= 224) {
      const std::size_t to = (op - 224) * (length + 2) / 31;
      // A memory stream cannot seek past its end; a failed seek moves nothing.
      if (bits.seekForRead(static_cast<std::int64_t>(to), SEEK_SET) == 0) modelPos = to;
      modelMask = 0;
    } else if (op >= 192) {
      char name[16];
      const int capacity = 1 + static_cast<int>(op % 16);
      const int got = bits.readString(name, capacity);
      for (int k = 0; k <= got && k < capacity; ++k) {
        unsigned expected = 0;
        for (int b = 0; b < 8; ++b) expected = expected << 1 | modelBit();
        if (static_cast<unsigned char>(name[k]) != expected) std::abort();
      }
    } else {
      const int n = 1 + op % 32;
      std::uint32_t expected = 0;
      for (int b = 0; b < n; ++b) expected = expected << 1 | modelBit();
      if (bits.readBits(n) != expected) std::abort();
    }
    if (bits.overrun() != modelOverrun) std::abort();
  }
  std::fclose(file);
  return 0;
}
