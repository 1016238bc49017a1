#include "bitstream/bit_stream.h"

#include <algorithm>
#include <bit>

#include "platform/platform.h"

namespace datrepack {

BitStream::BitStream(Direction direction, std::FILE* stream)
    : direction_(direction), stream_(stream) {
  if (direction_ == Direction::kRead && stream_ != nullptr) attach(stream_);
}

void BitStream::attach(std::FILE* stream) {
  stream_ = stream;
  if (direction_ == Direction::kRead) {
    stale_ = lastByte();
    resetBlock(platform::tellFile(stream_));
  }
}

void BitStream::resetBlock(std::int64_t filePosition) {
  if (block_ == nullptr) block_.reset(new std::uint8_t[kBlockBytes]);
  blockFilePos_ = filePosition;
  bitPos_ = avail_ = realEnd_ = seekBit_ = overrunBase_ = 0;
  eof_ = false;
}

std::uint8_t BitStream::lastByte() const {
  if (bitPos_ > seekBit_) return block_[(bitPos_ - 1) >> 3];
  return stale_;
}

void BitStream::refill(std::int64_t need) {
  if (block_ == nullptr) resetBlock(-1);
  // Keep the byte of the last delivered bit: it is the one repeated at the end of the stream.
  const std::int64_t first = bitPos_ >> 3;
  const std::int64_t drop = first > 0 ? first - 1 : 0;
  if (drop > 0) {
    std::memmove(block_.get(), block_.get() + drop, static_cast<std::size_t>(avail_ - drop));
    avail_ -= drop;
    realEnd_ -= drop;
    bitPos_ -= drop * 8;
    seekBit_ -= drop * 8;
    overrunBase_ -= drop * 8;
    if (blockFilePos_ >= 0) blockFilePos_ += drop;
  }
  if (!eof_ && stream_ != nullptr) {
    const std::size_t want = static_cast<std::size_t>(kBlockBytes - avail_);
    const std::size_t got = std::fread(block_.get() + avail_, 1, want, stream_);
    avail_ += static_cast<std::int64_t>(got);
    realEnd_ = avail_;
    if (got < want) eof_ = true;
  } else if (stream_ == nullptr) {
    eof_ = true;
  }
  if (eof_) {
    if (avail_ == realEnd_) {
      // The first time the end is met: what is delivered from now on is the last byte read
      // since the seek, or the byte delivered before it when none was.
      repeat_ = realEnd_ * 8 > seekBit_ ? block_[realEnd_ - 1] : stale_;
    }
    std::memset(block_.get() + avail_, repeat_, static_cast<std::size_t>(kBlockBytes - avail_));
    avail_ = kBlockBytes;
  }
  (void)need;
}

int BitStream::readBit() {
  if ((bitPos_ >> 3) >= avail_) refill(1);
  const int bit = (block_[bitPos_ >> 3] >> (7 - (bitPos_ & 7))) & 1;
  ++bitPos_;
  return bit;
}

std::uint32_t BitStream::readBits(int count) {
  const std::uint64_t word = peekWord();
  bitPos_ += count;
  return static_cast<std::uint32_t>(word >> (64 - count));
}

std::int32_t BitStream::readVarint() {
  const int high = readBit();
  const int low = readBit();
  return static_cast<std::int32_t>(readBits(8 * (1 + 2 * high + low)));
}

int BitStream::readString(char* destination, int capacity) {
  int index = 0;
  while (index < capacity) {
    const int byte = readByte();
    destination[index] = static_cast<char>(byte);
    if (byte == 0) break;
    ++index;
  }
  return index;
}

int BitStream::seekForRead(std::int64_t offset, int origin) {
  if (block_ == nullptr) resetBlock(-1);
  overrun_ = overrun();
  stale_ = lastByte();
  // A seek to a byte already in the block needs no system call; entries stored one after
  // another are mostly found there.
  if (origin == SEEK_SET && blockFilePos_ >= 0 && offset >= blockFilePos_ &&
      offset < blockFilePos_ + realEnd_) {
    bitPos_ = seekBit_ = overrunBase_ = (offset - blockFilePos_) * 8;
    return 0;
  }
  // Where a byte-at-a-time reader's stream stands: after the byte of the last delivered bit,
  // and never past the end of the stream.
  std::int64_t logical = -1;
  if (blockFilePos_ >= 0) {
    std::int64_t loaded = (bitPos_ + 7) >> 3;
    if (eof_ && loaded > realEnd_) loaded = realEnd_;
    logical = blockFilePos_ + loaded;
  }
  if (stream_ != nullptr && platform::seekFile(stream_, offset, origin)) {
    resetBlock(origin == SEEK_SET ? offset : platform::tellFile(stream_));
    return 0;
  }
  // A failed seek moves nothing: reading goes on from the logical position, not from where
  // the block's read-ahead left the stream.
  if (stream_ != nullptr && logical >= 0) platform::seekFile(stream_, logical, SEEK_SET);
  resetBlock(stream_ != nullptr ? platform::tellFile(stream_) : -1);
  return -1;
}

void BitStream::writeBit(int bit) {
  if (bit != 0) byte_ |= mask_;
  mask_ >>= 1;
  if (mask_ == 0) flush();
}

void BitStream::writeBits(std::uint32_t value, int count) {
  while (count > 0) {
    const int room = std::countr_zero(mask_) + 1;  // bits still free in the current byte
    const int take = std::min(count, room);
    const unsigned chunk = (value >> (count - take)) & ((1u << take) - 1u);
    byte_ |= chunk << (room - take);
    count -= take;
    mask_ = room > take ? 1u << (room - take - 1) : 0u;
    if (mask_ == 0) flush();
  }
}

void BitStream::writeVarint(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const unsigned widthClass = bits <= 0xFF ? 0 : bits <= 0xFFFF ? 1 : bits <= 0xFFFFFF ? 2 : 3;
  writeBits(widthClass, 2);
  writeBits(bits, static_cast<int>(8 * (widthClass + 1)));
}

void BitStream::writeString(const char* text) {
  do {
    writeByte(static_cast<unsigned char>(*text));
  } while (*text++ != '\0');
}

void BitStream::flush() {
  if (mask_ != 0x80) {
    if (stream_ == nullptr || std::fputc(static_cast<int>(byte_), stream_) == EOF) {
      writeFailed_ = true;
    }
  }
  byte_ = 0;
  mask_ = 0x80;
}

int BitStream::seekForWrite(std::int64_t offset, int origin) {
  if (mask_ != 0x80) flush();
  return stream_ != nullptr && platform::seekFile(stream_, offset, origin) ? 0 : -1;
}

std::int64_t BitStream::tell() const {
  return stream_ != nullptr ? platform::tellFile(stream_) : -1;
}

}  // namespace datrepack
