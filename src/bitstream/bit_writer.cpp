/*
 * Packs fields into byte_ from the top bit down; mask_ marks the next free bit, and the byte is
 * stored once mask_ reaches 0. End with flush() or seekForWrite(), or a last partial byte never
 * reaches the vector.
 */
#include "bitstream/bit_writer.h"

#include <algorithm>
#include <bit>

namespace datrepack {

void BitWriter::writeBit(int bit) {
  if (bit != 0) byte_ |= mask_;
  mask_ >>= 1;
  if (mask_ == 0) flush();
}

void BitWriter::writeBits(std::uint32_t value, int count) {
  while (count > 0) {
    // With mask_ 0x10, room is 5: a 7-bit field puts its top 5 bits here and its low 2 in the next
    // byte, leaving mask_ at 0x20.
    const int room = std::countr_zero(mask_) + 1;  // bits still free in the current byte
    const int take = std::min(count, room);
    const unsigned chunk = (value >> (count - take)) & ((1u << take) - 1u);
    byte_ |= chunk << (room - take);
    count -= take;
    mask_ = room > take ? 1u << (room - take - 1) : 0u;
    if (mask_ == 0) flush();
  }
}

void BitWriter::writeVarint(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const unsigned widthClass = bits <= 0xFF ? 0 : bits <= 0xFFFF ? 1 : bits <= 0xFFFFFF ? 2 : 3;
  writeBits(widthClass, 2);
  writeBits(bits, static_cast<int>(8 * (widthClass + 1)));
}

void BitWriter::writeString(const char* text) {
  do {
    writeByte(static_cast<unsigned char>(*text));
  } while (*text++ != '\0');
}

void BitWriter::flush() {
  // A full byte comes with mask_ 0, so it is stored too.
  if (mask_ != 0x80) {
    const auto at = static_cast<std::size_t>(position_);
    if (at < bytes_.size()) {
      bytes_[at] = static_cast<std::uint8_t>(byte_);
    } else {
      bytes_.resize(at);
      bytes_.push_back(static_cast<std::uint8_t>(byte_));
    }
    ++position_;
  }
  byte_ = 0;
  mask_ = 0x80;
}

int BitWriter::seekForWrite(std::int64_t offset) {
  // Pending bits are stored even when the offset is then refused.
  if (mask_ != 0x80) flush();
  if (offset < 0) return -1;
  position_ = offset;
  return 0;
}

}  // namespace datrepack
