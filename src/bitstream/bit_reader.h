// BitReader: bytes seen as a sequence of bits, most significant bit first.
#ifndef DATREPACK_BITSTREAM_BIT_READER_H_
#define DATREPACK_BITSTREAM_BIT_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

namespace datrepack {

// Delivers the bytes from byte `offset` on into `into`, at most `size` of them, and returns
// how many it delivered. Fewer than asked means that the bytes end there; bytes that cannot be
// had count the same. Called with any offset, in any order.
using BlockSource =
    std::function<std::size_t(std::int64_t offset, std::uint8_t* into, std::size_t size)>;

// Reads bytes as bits: the bits of a byte from 0x80 down to 0x01, the bits of a field from its
// top bit down. The bytes come from a span or from a block source; the reader asks the source
// for a block at a time and serves bits from it.
//
// Reading past the end is not an error for the bit operations: the last byte delivered (0 if
// none ever was) is delivered again, eight bits at a time, for as long as reading goes on, and
// every read stays bounded by the caller's own counts. overrun() tells the owner afterwards
// whether any bit came from beyond the end. The bits delivered, and where seeks put them, are
// exactly those of reading one byte at a time.
class BitReader {
 public:
  // Reads `bytes`, which must outlive the reader, from byte 0 on.
  explicit BitReader(std::span<const std::uint8_t> bytes);
  // Reads what `source` delivers, from byte `start` on.
  explicit BitReader(BlockSource source, std::int64_t start = 0);
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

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
  // Drops what is left of the current byte; the next bit is the top bit of the byte at
  // `offset`, which may lie past the end. Returns 0 on success, non-zero for a negative
  // offset, which moves nothing.
  int seekForRead(std::int64_t offset);

  // True iff a bit from beyond the end was delivered since the reader was made or since the
  // last clearOverrun().
  bool overrun() const { return overrun_ || overrunNow(); }
  void clearOverrun() {
    overrun_ = false;
    overrunBase_ = bitPos_;
  }

  // The position of the next bit, in bits from the start of the bytes.
  std::int64_t bitPosition() const { return blockStart_ * 8 + bitPos_; }

  // The read position held in locals, for the entry decoder's tight loop: stores into the
  // caller's buffer then need not reload the reader's fields. While a Cursor lives, use only
  // it; its destruction gives the position back to the reader.
  class Cursor {
   public:
    explicit Cursor(BitReader& reader)
        : reader_(reader),
          block_(reader.block_.get()),
          bitPos_(reader.bitPos_),
          avail_(reader.avail_) {}
    ~Cursor() { reader_.bitPos_ = bitPos_; }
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
      if ((bitPos_ >> 3) + need > avail_) refill();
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
    void refill() {
      reader_.bitPos_ = bitPos_;
      reader_.refill();
      block_ = reader_.block_.get();
      bitPos_ = reader_.bitPos_;
      avail_ = reader_.avail_;
    }
    BitReader& reader_;
    const std::uint8_t* block_;
    std::int64_t bitPos_;
    std::int64_t avail_;
  };

  // The same as a Cursor's peek(), on the reader itself.
  std::uint64_t peekWord() {
    if ((bitPos_ >> 3) + 8 > avail_) refill();
    std::uint64_t word;
    std::memcpy(&word, block_.get() + (bitPos_ >> 3), 8);
    return toBigEndian(word) << (bitPos_ & 7);
  }

 private:
  static constexpr std::int64_t kBlockBytes = 64 * 1024;

  static std::uint64_t toBigEndian(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
  }
  bool overrunNow() const { return eof_ && bitPos_ > realEnd_ * 8 && bitPos_ > overrunBase_; }
  // The byte the last delivered bit came from (the one delivered again at the end).
  std::uint8_t lastByte() const;
  // Makes at least 64 bytes from the current one on available in the block.
  void refill();
  void resetBlock(std::int64_t start);

  BlockSource source_;
  // The block holds the bytes from `blockStart_` on; past the end it is filled with the byte
  // delivered again. Positions are signed because the part of the block already dropped can
  // lie before index 0.
  std::unique_ptr<std::uint8_t[]> block_;
  std::int64_t blockStart_ = 0;
  std::int64_t bitPos_ = 0;       // next bit, as a bit index into the block
  std::int64_t avail_ = 0;        // bytes of the block that can be delivered
  std::int64_t realEnd_ = 0;      // bytes of the block that came from the source
  std::int64_t seekBit_ = 0;      // bitPos_ at the last seek
  std::int64_t overrunBase_ = 0;  // bits before this index do not count for overrun()
  bool eof_ = false;
  bool overrun_ = false;
  std::uint8_t stale_ = 0;   // the byte last delivered before the last seek
  std::uint8_t repeat_ = 0;  // the byte delivered again past the end
};

}  // namespace datrepack

#endif  // DATREPACK_BITSTREAM_BIT_READER_H_
