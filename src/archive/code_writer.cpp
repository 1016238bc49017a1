#include "archive/code_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace datrepack::coding {
namespace {

// Writes the `size` bytes `from` moved `shift` (1 to 7) bits on, after the `shift` bits of
// `carry`, to `to`; gives the last `shift` bits, which are left over.
std::uint8_t shifted(const std::uint8_t* from, std::size_t size, int shift, std::uint8_t carry,
                     std::uint8_t* to) {
  std::uint64_t high = carry;
  std::size_t k = 0;
  for (; k + 8 <= size; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, from + k, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::uint64_t out = high << (64 - shift) | word >> shift;
    high = word & ((std::uint64_t{1} << shift) - 1);
    if constexpr (std::endian::native == std::endian::little) out = __builtin_bswap64(out);
    std::memcpy(to + k, &out, 8);
  }
  for (; k < size; ++k) {
    to[k] = static_cast<std::uint8_t>(high << (8 - shift) | from[k] >> shift);
    high = from[k] & ((1u << shift) - 1);
  }
  return static_cast<std::uint8_t>(high);
}

}  // namespace

void CodeWriter::longLiterals(const std::uint8_t* data, std::size_t size) {
  {
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_[used_++] = static_cast<std::uint8_t>(bits_ >> pending_);
    }
    const int shift = pending_;  // 0 to 7 bits wait, the last of bits_
    std::uint8_t carry = static_cast<std::uint8_t>(bits_ & ((1u << shift) - 1));
    while (size >= 8) {
      const std::size_t take = std::min(size & ~std::size_t{7}, kRun);
      const std::size_t coded = take / 8 * 9;
      if (used_ + coded > bytes_.size() - 8) hand();
      std::uint8_t* to = bytes_.data() + used_;
      if (shift == 0) {
        encodeLiterals(data, take, to);
      } else {
        encodeLiterals(data, take, run_.data());
        carry = shifted(run_.data(), coded, shift, carry, to);
      }
      used_ += coded;
      data += take;
      size -= take;
    }
    bits_ = carry;
    if (used_ >= kPiece) hand();
  }
  for (std::size_t k = 0; k < size; ++k) literal(data[k]);
}

void CodeWriter::finish() {
  while (pending_ >= 8) {
    pending_ -= 8;
    bytes_[used_++] = static_cast<std::uint8_t>(bits_ >> pending_);
  }
  if (pending_ > 0) bytes_[used_++] = static_cast<std::uint8_t>(bits_ << (8 - pending_));
  pending_ = 0;
  hand();
}

void CodeWriter::bytes(const std::uint8_t* data, std::size_t size) {
  if (refused_ || size == 0) return;
  *checksum_ += byteSum(data, size);
  std::memcpy(sink_->room(size), data, size);
  refused_ = !sink_->commit(size);
}

}  // namespace datrepack::coding
