#include "bitstream/bit_reader.h"

#include <algorithm>
#include <utility>

namespace datrepack {

BitReader::BitReader(std::span<const std::uint8_t> bytes)
    : BitReader([bytes](std::int64_t offset, std::uint8_t* into, std::size_t size) -> std::size_t {
        if (offset >= static_cast<std::int64_t>(bytes.size())) return 0;
        const std::size_t n = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, bytes.data() + offset, n);
        return n;
      }) {}

BitReader::BitReader(BlockSource source, std::int64_t start)
    : source_(std::move(source)), block_(new std::uint8_t[kBlockBytes]) {
  resetBlock(start);
}

void BitReader::resetBlock(std::int64_t start) {
  blockStart_ = start;
  bitPos_ = avail_ = realEnd_ = seekBit_ = overrunBase_ = 0;
  eof_ = false;
}

std::uint8_t BitReader::lastByte() const {
  if (bitPos_ > seekBit_) return block_[(bitPos_ - 1) >> 3];
  return stale_;
}

void BitReader::refill() {
  // Keep the byte of the last delivered bit: it is the one repeated at the end.
  const std::int64_t first = bitPos_ >> 3;
  const std::int64_t drop = first > 0 ? first - 1 : 0;
  if (drop > 0) {
    std::memmove(block_.get(), block_.get() + drop, static_cast<std::size_t>(avail_ - drop));
    avail_ -= drop;
    realEnd_ -= drop;
    bitPos_ -= drop * 8;
    seekBit_ -= drop * 8;
    overrunBase_ -= drop * 8;
    blockStart_ += drop;
  }
  if (!eof_) {
    const auto want = static_cast<std::size_t>(kBlockBytes - avail_);
    const std::size_t got = source_(blockStart_ + avail_, block_.get() + avail_, want);
    avail_ += static_cast<std::int64_t>(got);
    realEnd_ = avail_;
    if (got < want) eof_ = true;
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
}

int BitReader::readBit() {
  if ((bitPos_ >> 3) >= avail_) refill();
  const int bit = (block_[bitPos_ >> 3] >> (7 - (bitPos_ & 7))) & 1;
  ++bitPos_;
  return bit;
}

std::uint32_t BitReader::readBits(int count) {
  const std::uint64_t word = peekWord();
  bitPos_ += count;
  return static_cast<std::uint32_t>(word >> (64 - count));
}

std::int32_t BitReader::readVarint() {
  const int high = readBit();
  const int low = readBit();
  return static_cast<std::int32_t>(readBits(8 * (1 + 2 * high + low)));
}

int BitReader::readString(char* destination, int capacity) {
  int index = 0;
  while (index < capacity) {
    const int byte = readByte();
    destination[index] = static_cast<char>(byte);
    if (byte == 0) break;
    ++index;
  }
  return index;
}

int BitReader::seekForRead(std::int64_t offset) {
  overrun_ = overrun();
  stale_ = lastByte();
  if (offset < 0) {
    // A failed seek moves nothing: reading goes on after the byte of the last delivered bit,
    // never past the end, as a byte-at-a-time reader's would.
    std::int64_t loaded = (bitPos_ + 7) >> 3;
    if (eof_ && loaded > realEnd_) loaded = realEnd_;
    resetBlock(blockStart_ + loaded);
    return -1;
  }
  // A seek to a byte already in the block needs no new block; entries stored one after
  // another are mostly found there.
  if (offset >= blockStart_ && offset < blockStart_ + realEnd_) {
    bitPos_ = seekBit_ = overrunBase_ = (offset - blockStart_) * 8;
    return 0;
  }
  resetBlock(offset);
  return 0;
}

}  // namespace datrepack
