// The coding of one entry's data: literal codes (flag 1, the byte), copy codes (flag 0, a
// 13-bit window position 1 to 8191, a 4-bit length code for 3 to 18 bytes) and the end code
// (flag 0, position 0).
#ifndef DATREPACK_ARCHIVE_ENTRY_CODING_H_
#define DATREPACK_ARCHIVE_ENTRY_CODING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bitstream/bit_reader.h"

namespace datrepack {

// Seeks `bits` to `offset` and decodes codes until `size` bytes are in `buffer` (which holds at
// least `size`) or an end code comes; the bytes after an early end are set to 0. No bit is read
// once `size` bytes exist; a copy is cut at `size`. Each entry has a zero-filled window of its
// own. `bits` is left after the last bit read; its overrun() tells whether the data ran past
// the end. Returns the number of coded bytes the entry's data spans: from `offset` to the byte
// that holds the last bit read.
std::int64_t decodeEntry(BitReader& bits, std::int64_t offset, std::uint8_t* buffer,
                         std::int32_t size);

// Receives an entry's decoded bytes, in order, a piece at a time.
using EntrySink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// The same decoding, handing the bytes to `sink` in pieces instead of holding the entry whole;
// the sink sees exactly the `size` bytes decodeEntry() would store.
std::int64_t decodeEntryTo(BitReader& bits, std::int64_t offset, std::int32_t size,
                           const EntrySink& sink);

// The number of bytes that `size` bytes of literal codes occupy: ceil(9 * size / 8).
constexpr std::int64_t literalCodedBytes(std::int64_t size) { return (9 * size + 7) / 8; }

// Writes `size` bytes of `input` as literal codes, starting on a byte boundary, into `output`
// (which holds literalCodedBytes(size)); the last byte is completed with zero bits. `size` must
// be a multiple of 8 except for the last piece of an entry. Returns the sum of the bytes
// written, each taken as 0 to 255, modulo 2^32. Codes with the fastest coder the processor
// runs (see archive_test_hooks.h), asked once per run.
std::uint32_t encodeLiterals(const std::uint8_t* input, std::size_t size, std::uint8_t* output);

// The sum of `size` bytes, each taken as 0 to 255, modulo 2^32.
std::uint32_t byteSum(const std::uint8_t* data, std::size_t size);

// Where an entry coder puts its coded bytes: it asks for room, fills some of it, and hands
// over what it filled.
class CodedSink {
 public:
  // Room for at least `size` bytes, valid until the next call. May throw std::bad_alloc.
  virtual std::uint8_t* room(std::size_t size) = 0;
  // Takes the first `size` bytes of the room just given. Returns false to stop the coding.
  virtual bool commit(std::size_t size) = 0;

 protected:
  ~CodedSink() = default;
};

// Coded bytes gathered at the end of a vector; refuses the piece that takes them past `limit`.
class VectorSink final : public CodedSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& bytes, std::size_t limit = SIZE_MAX)
      : bytes_(bytes), limit_(limit) {}
  std::uint8_t* room(std::size_t size) override {
    at_ = bytes_.size();
    bytes_.resize(at_ + size);
    return bytes_.data() + at_;
  }
  bool commit(std::size_t size) override {
    bytes_.resize(at_ + size);
    return bytes_.size() <= limit_;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t limit_;
  std::size_t at_ = 0;
};

// Codes entries' bytes, handed over in pieces, into coded data; one coder serves one thread,
// entry after entry.
class EntryCoder {
 public:
  virtual ~EntryCoder() = default;
  // The most bytes the coded data of an entry of `size` bytes can take.
  virtual std::int64_t codedBound(std::int64_t size) const = 0;
  // Codes the next `size` bytes of the current entry; the first piece after finish(), or the
  // first ever, begins an entry with a fresh window. Every piece but an entry's last holds a
  // multiple of 8 bytes. Adds the sum of the bytes it commits to `checksum`. Returns false as
  // soon as the sink refuses.
  virtual bool code(const std::uint8_t* data, std::size_t size, CodedSink& sink,
                    std::uint32_t& checksum) = 0;
  // Ends the entry: commits what is still pending, its last byte completed with zero bits.
  virtual bool finish(CodedSink& sink, std::uint32_t& checksum) = 0;
};

// Every byte as a literal code: how the tool's own archives are coded.
class LiteralCoder final : public EntryCoder {
 public:
  std::int64_t codedBound(std::int64_t size) const override { return literalCodedBytes(size); }
  bool code(const std::uint8_t* data, std::size_t size, CodedSink& sink,
            std::uint32_t& checksum) override;
  bool finish(CodedSink&, std::uint32_t&) override { return true; }
};

}  // namespace datrepack

#endif  // DATREPACK_ARCHIVE_ENTRY_CODING_H_
