// BitWriter: bits assembled into bytes, most significant bit first.
#ifndef DATREPACK_BITSTREAM_BIT_WRITER_H_
#define DATREPACK_BITSTREAM_BIT_WRITER_H_

#include <cstdint>
#include <vector>

namespace datrepack {

// Writes bits into a byte vector that the caller owns: the bits of a byte from 0x80 down to
// 0x01, the bits of a field from its top bit down. Each completed byte is stored at the write
// position, which starts at the vector's end: past the end the vector grows, before it the byte
// there is replaced. Growing the vector may throw std::bad_alloc.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& bytes)
      : bytes_(bytes), position_(static_cast<std::int64_t>(bytes.size())) {}
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  void writeBit(int bit);
  // Writes the low `count` bits (1 to 32) of `value`, most significant first.
  void writeBits(std::uint32_t value, int count);
  void writeByte(int value) { writeBits(static_cast<std::uint32_t>(value) & 0xFF, 8); }
  // Writes `value` taken as unsigned 32 bits in the smallest width class that holds it.
  void writeVarint(std::int32_t value);
  // Writes every byte of `text` up to and including its NUL.
  void writeString(const char* text);
  // Writes a partly filled byte, its unwritten bits 0; with nothing pending, writes nothing.
  void flush();
  // Flushes pending bits, then moves the write position to byte `offset`; a gap past the
  // vector's end is filled with zero bytes when the next byte is written. Returns 0 on
  // success, non-zero for a negative offset.
  int seekForWrite(std::int64_t offset);
  // The write position in bytes; pending bits are not counted.
  std::int64_t tell() const { return position_; }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::int64_t position_;
  unsigned byte_ = 0;     // the byte being assembled
  unsigned mask_ = 0x80;  // the bit that goes next
};

}  // namespace datrepack

#endif  // DATREPACK_BITSTREAM_BIT_WRITER_H_
