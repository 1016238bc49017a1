// BitStream: one open file stream seen as a sequence of bits, most significant bit first.
#ifndef DATREPACK_BITSTREAM_BIT_STREAM_H_
#define DATREPACK_BITSTREAM_BIT_STREAM_H_

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace datrepack {

// Reads or writes one already opened stream as bits: the bits of a byte from 0x80 down to
// 0x01, the bits of a field from its top bit down. Each object works in one direction for its
// whole life. It never opens or closes the stream; whoever opened the file owns it.
//
// Reading past the end of the stream is not an error for the bit operations: the last byte
// delivered (0 if none ever was) is delivered again, eight bits at a time, for as long as
// reading goes on, and every read stays bounded by the caller's own counts. overrun() tells
// the owner afterwards whether any bit came from beyond the end.
//
// The read direction keeps a block of the file in memory and serves bits from it; the bits it
// delivers, and where seeks put them, are exactly those of reading one byte at a time. The
// write direction writes each completed byte to the stream's own buffer.
class BitStream {
 public:
  enum class Direction { kRead, kWrite };

  explicit BitStream(Direction direction, std::FILE* stream = nullptr);
  BitStream(const BitStream&) = delete;
  BitStream& operator=(const BitStream&) = delete;

  // Sets the stream; call it before the first read or write. In the read direction the next
  // bit comes from the stream's current position.
  void attach(std::FILE* stream);

  // ---- read direction ----

  int readBit();
  // `count` from 1 to 32; the first bit read is the most significant of the result.
  std::uint32_t readBits(int count);
  int readByte() { return static_cast<int>(readBits(8)); }
  // A 2-bit width class (8, 16, 24 or 32 value bits), then the value. A 32-bit value with its
  // top bit set comes back negative with the same bit pattern.
  std::int32_t readVarint();
  // Reads bytes into `destination` up to and including a NUL, storing at most `capacity`.
  // Returns the number of bytes before the NUL, or `capacity` when none of the bytes read was
  // a NUL: then the buffer holds no terminator and the rest of the string is still unread.
  int readString(char* destination, int capacity);
  // Drops what is left of the current byte and seeks the stream; the next bit is the top bit
  // of the byte at the new position. Returns 0 on success, non-zero when the seek failed.
  int seekForRead(std::int64_t offset, int origin);

  // True iff a bit from beyond the end of the stream was delivered since the stream was
  // attached or since the last clearOverrun().
  bool overrun() const { return overrun_ || overrunNow(); }
  void clearOverrun() {
    overrun_ = false;
    overrunBase_ = bitPos_;
  }

  // The read position held in locals, for the entry decoder's tight loop: stores into the
  // caller's buffer then need not reload the stream's fields. While a Cursor lives, use only
  // it; its destruction gives the position back to the stream.
  class Cursor {
   public:
    explicit Cursor(BitStream& stream)
        : stream_(stream),
          block_(stream.block_.get()),
          bitPos_(stream.bitPos_),
          avail_(stream.avail_) {}
    ~Cursor() { stream_.bitPos_ = bitPos_; }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The next bits, left-aligned, of which at least the top 57 are valid.
    std::uint64_t peek() {
      if ((bitPos_ >> 3) + 8 > avail_) refill();
      std::uint64_t word;
      std::memcpy(&word, block_ + (bitPos_ >> 3), 8);
      return toBigEndian(word) << (bitPos_ & 7);
    }
    // Consumes `count` bits, at most 57, of what peek() gave.
    void skip(int count) { bitPos_ += count; }

    // The bytes from the one that holds the next bit on, at least `need` (up to 64) of them,
    // and in `shift` how many top bits of the first are already consumed.
    const std::uint8_t* ahead(int need, int& shift) {
      if ((bitPos_ >> 3) + need > avail_) refill(need);
      shift = static_cast<int>(bitPos_ & 7);
      return block_ + (bitPos_ >> 3);
    }
    // Consumes any number of bits within what ahead() made available.
    void advance(std::int64_t count) { bitPos_ += count; }
    // The bytes available from the one that holds the next bit on, without a refill.
    std::int64_t availableBytes() const { return avail_ - (bitPos_ >> 3); }

    // The next 72 bits: the first 64 in `top`, the last 8 in `last`. Consumes nothing.
    void peek72(std::uint64_t& top, unsigned& last) {
      if ((bitPos_ >> 3) + 16 > avail_) refill();
      std::uint64_t first, second;
      std::memcpy(&first, block_ + (bitPos_ >> 3), 8);
      std::memcpy(&second, block_ + (bitPos_ >> 3) + 8, 8);
      first = toBigEndian(first);
      second = toBigEndian(second);
      const int shift = static_cast<int>(bitPos_ & 7);
      top = first << shift | ((second >> 1) >> (63 - shift));
      last = static_cast<unsigned>((second << shift) >> 56);
    }

   private:
    void refill(int need = 16) {
      stream_.bitPos_ = bitPos_;
      stream_.refill(need);
      block_ = stream_.block_.get();
      bitPos_ = stream_.bitPos_;
      avail_ = stream_.avail_;
    }
    BitStream& stream_;
    const std::uint8_t* block_;
    std::int64_t bitPos_;
    std::int64_t avail_;
  };

  // The same as a Cursor's peek(), on the stream itself.
  std::uint64_t peekWord() {
    if ((bitPos_ >> 3) + 8 > avail_) refill(8);
    std::uint64_t word;
    std::memcpy(&word, block_.get() + (bitPos_ >> 3), 8);
    return toBigEndian(word) << (bitPos_ & 7);
  }

  // ---- write direction ----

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
  // Flushes pending bits, then seeks the stream. Returns 0 on success.
  int seekForWrite(std::int64_t offset, int origin);
  // The stream's byte position; pending bits are not counted.
  std::int64_t tell() const;
  // True iff a byte could not be written to the stream.
  bool writeFailed() const { return writeFailed_; }

 private:
  static constexpr std::int64_t kBlockBytes = 64 * 1024;

  static std::uint64_t toBigEndian(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
  }
  bool overrunNow() const { return eof_ && bitPos_ > realEnd_ * 8 && bitPos_ > overrunBase_; }
  // The byte the last delivered bit came from (the one delivered again at the end of the
  // stream).
  std::uint8_t lastByte() const;
  // Makes `need` bytes from the current one on available in the block.
  void refill(std::int64_t need);
  void resetBlock(std::int64_t filePosition);

  Direction direction_;
  std::FILE* stream_;

  // Read direction. The block holds file bytes from `blockFilePos_` on; past the end of the
  // stream it is filled with the byte delivered again. Positions are signed because the part
  // of the block already dropped can lie before index 0.
  std::unique_ptr<std::uint8_t[]> block_;
  std::int64_t blockFilePos_ = -1;
  std::int64_t bitPos_ = 0;       // next bit, as a bit index into the block
  std::int64_t avail_ = 0;        // bytes of the block that can be delivered
  std::int64_t realEnd_ = 0;      // bytes of the block that came from the stream
  std::int64_t seekBit_ = 0;      // bitPos_ at the last seek
  std::int64_t overrunBase_ = 0;  // bits before this index do not count for overrun()
  bool eof_ = false;
  bool overrun_ = false;
  std::uint8_t stale_ = 0;   // the byte last delivered before the last seek
  std::uint8_t repeat_ = 0;  // the byte delivered again past the end of the stream

  // Write direction: the byte being assembled and the bit that goes next.
  unsigned byte_ = 0;
  unsigned mask_ = 0x80;
  bool writeFailed_ = false;
};

}  // namespace datrepack

#endif  // DATREPACK_BITSTREAM_BIT_STREAM_H_
