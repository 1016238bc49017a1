// The entry encoder: an entry's bytes turned into literal and copy codes that decodeEntry()
// gives back exactly, at one of three levels.
//
// Every copy code it writes is conservative, so that any decoder of this family reads it as
// ours does: its source was written by this entry (the zero-filled start of the window is
// never read), lies at most kMaxCopyDistance bytes back, and never starts at slot 8191, which
// no 13-bit position names. A copy may overlap what it writes (distance below length), as
// byte-by-byte decoding defines it, and never runs past the entry's end. No end code is
// written: the entry's size ends its data.
#ifndef DATREPACK_ARCHIVE_ENTRY_ENCODER_H_
#define DATREPACK_ARCHIVE_ENTRY_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archive/entry_coding.h"

namespace datrepack {

enum class CompressionLevel {
  kStore,  // every byte a literal code, exactly as encodeLiterals() writes them
  kFast,   // hash chains of bounded depth, with one step of lazy look-ahead; searches fewer
           // positions where its searches keep failing (data compressed already)
  kBest,   // the fewest bits the coding allows: an optimal parse
};

// The longest copy, and how far back a copy may reach: a source this far back is still in the
// window when the copy's last byte is read, whichever way a decoder keeps its window.
inline constexpr int kMaxCopyLength = 18;
inline constexpr int kMaxCopyDistance = 8192 - kMaxCopyLength;

// An entry coder at any level. Pieces may have any size (not only multiples of 8) and the codes
// do not depend on how the entry is cut. Coded bytes are committed to the sink in pieces of up
// to about 64 KiB, so a call may commit bytes held back from earlier pieces. Memory stays
// bounded whatever the entry's size: under 750 KiB of history and match tables, allocated
// once; kBest also holds the unsettled end of its parse, 5 bytes a position from its last
// written code on: between 1,000 and 2,000 positions on text, code, noise, runs and repeats
// alike, in a table of 8,192 that grows only where the cheapest paths it follows run apart
// for longer (peakPending() tells), and never past about a million positions, where the parse
// is cut and goes on from the cheapest coding so far. One coder per thread.
class EntryEncoder final : public EntryCoder {
 public:
  explicit EntryEncoder(CompressionLevel level);
  ~EntryEncoder() override;
  EntryEncoder(const EntryEncoder&) = delete;
  EntryEncoder& operator=(const EntryEncoder&) = delete;

  // No level writes more than literal codes would: a copy takes 18 bits for at least 3 bytes.
  std::int64_t codedBound(std::int64_t size) const override { return literalCodedBytes(size); }
  // When the sink refuses, the entry is dropped: the next piece begins a new one.
  bool code(const std::uint8_t* data, std::size_t size, CodedSink& sink,
            std::uint32_t& checksum) override;
  bool finish(CodedSink& sink, std::uint32_t& checksum) override;

  // The most positions the optimal parse held unsettled at once in the last entry (kBest).
  std::int64_t peakPending() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct EncodedEntry {
  std::vector<std::uint8_t> bytes;
  std::uint32_t checksum = 0;  // the sum of `bytes`, each taken as 0 to 255, modulo 2^32
};

// One whole entry at `level`.
EncodedEntry encode(CompressionLevel level, std::span<const std::uint8_t> data);

}  // namespace datrepack

#endif  // DATREPACK_ARCHIVE_ENTRY_ENCODER_H_
