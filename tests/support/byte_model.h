// The plain reading that BitReader must match, shared by the unit test and
// the fuzzer so that both hold the same reference.
#ifndef DATREPACK_TESTS_SUPPORT_BYTE_MODEL_H_
#define DATREPACK_TESTS_SUPPORT_BYTE_MODEL_H_

#include <cstddef>
#include <cstdint>

namespace datrepack::testing {

// Reads `bytes` one byte at a time, each from its top bit; past the end the last byte read is
// delivered again (0 when none was) and overrun() is set.
class ByteAtATimeModel {
 public:
  ByteAtATimeModel(const std::uint8_t* bytes, std::size_t length)
      : bytes_(bytes), length_(length) {}

  unsigned bit() {
    if (mask_ == 0) {
      if (position_ < length_) {
        byte_ = bytes_[position_];
      } else {
        overrun_ = true;
      }
      ++position_;
      mask_ = 0x80;
    }
    const unsigned bit = (byte_ & mask_) != 0 ? 1 : 0;
    mask_ >>= 1;
    return bit;
  }
  // `count` bits, the first one read the most significant.
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int k = 0; k < count; ++k) value = value << 1 | bit();
    return value;
  }
  // A seek: the rest of the current byte is dropped; when it succeeded, reading goes on at
  // byte `to`, otherwise where it was.
  void seek(std::size_t to, bool succeeded) {
    mask_ = 0;
    if (succeeded) position_ = to;
  }
  bool overrun() const { return overrun_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
  unsigned byte_ = 0;
  unsigned mask_ = 0;
  std::size_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace datrepack::testing

#endif  // DATREPACK_TESTS_SUPPORT_BYTE_MODEL_H_
