// The entry encoder's bit packing: codes written most significant bit first, handed to the sink
// a piece at a time. Internal to the entry encoder.
#ifndef DATREPACK_ARCHIVE_CODE_WRITER_H_
#define DATREPACK_ARCHIVE_CODE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_format.h"
#include "archive/entry_coding.h"

namespace datrepack::coding {

// Packs codes most significant bit first and commits the bytes to the sink a piece at a time,
// adding them to the checksum.
class CodeWriter {
 public:
  // Coded bytes are handed to the sink in pieces of about this size.
  static constexpr std::size_t kPiece = 64 * 1024;

  CodeWriter() : bytes_(kPiece + kRunCoded + 16), run_(kRunCoded + 8) {}

  void begin() {
    bits_ = 0;
    pending_ = 0;
    used_ = 0;
    refused_ = false;
  }
  // Where the bytes go during one call of the coder.
  void attach(CodedSink& sink, std::uint32_t& checksum) {
    sink_ = &sink;
    checksum_ = &checksum;
  }
  // The sink refused a piece; nothing more is committed in this entry.
  bool refused() const { return refused_; }

  void literal(std::uint8_t byte) { put(0x100u | byte, format::kLiteralBits); }
  // Literal codes for `size` bytes: eight at a time through encodeLiterals(), the codes shifted
  // into place after the bits that wait, and the last few one by one.
  void literals(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
      for (std::size_t k = 0; k < size; ++k) literal(data[k]);
      return;
    }
    longLiterals(data, size);
  }
  // A copy of `length` bytes from entry position `source`.
  void copy(std::int64_t source, int length) {
    const auto position = static_cast<std::uint32_t>((source & kSlotMask) + 1);
    put(position << format::kLengthBits | static_cast<std::uint32_t>(length - format::kMinCopy),
        1 + format::kPositionBits + format::kLengthBits);
  }
  // Completes the last byte with zero bits and commits everything.
  void finish();
  // Commits bytes already coded; nothing may be pending.
  void bytes(const std::uint8_t* data, std::size_t size);

 private:
  // Literal runs are coded this many bytes at a time (a multiple of 8).
  static constexpr std::size_t kRun = 4096;
  static constexpr std::size_t kRunCoded = kRun / 8 * 9;
  static constexpr std::int64_t kSlotMask = format::kWindowSize - 1;

  __attribute__((noinline)) void longLiterals(const std::uint8_t* data, std::size_t size);

  void put(std::uint32_t code, int count) {
    // At most 31 bits wait, and a code has at most 18: the 64 bits always hold them.
    bits_ = bits_ << count | code;
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      const auto word = static_cast<std::uint32_t>(bits_ >> pending_);
      std::uint8_t* to = bytes_.data() + used_;
      to[0] = static_cast<std::uint8_t>(word >> 24);
      to[1] = static_cast<std::uint8_t>(word >> 16);
      to[2] = static_cast<std::uint8_t>(word >> 8);
      to[3] = static_cast<std::uint8_t>(word);
      used_ += 4;
      if (used_ >= kPiece) hand();
    }
  }
  void hand() {
    bytes(bytes_.data(), used_);
    used_ = 0;
  }

  CodedSink* sink_ = nullptr;
  std::uint32_t* checksum_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> run_;  // a literal run coded from a byte boundary
  std::uint64_t bits_ = 0;
  int pending_ = 0;  // bits in bits_ not yet in bytes_
  std::size_t used_ = 0;
  bool refused_ = false;
};

}  // namespace datrepack::coding

#endif  // DATREPACK_ARCHIVE_CODE_WRITER_H_
