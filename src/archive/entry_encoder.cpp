/*
 * Turns an entry's pieces into coded bytes at one of three levels behind a single interface. The
 * first piece starts the entry's state; later pieces go either through a fixed-size literal buffer
 * or through a history that the matching coder reads, and finish() drains what is held back.
 * Output passes through one CodeWriter, which is attached to the caller's sink and checksum on
 * each call, and a refusal by the sink ends the entry.
 */
#include "archive/entry_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/best_coder.h"
#include "archive/code_writer.h"
#include "archive/encoder_history.h"
#include "archive/entry_coding.h"
#include "archive/fast_coder.h"

namespace datrepack {
namespace {

using coding::BestCoder;
using coding::CodeWriter;
using coding::FastCoder;
using coding::History;

// kStore: encodeLiterals() over pieces whose lengths are multiples of 8, so that the codes are
// those of one call over the whole entry.
class StoreCoder {
 public:
  StoreCoder() : input_(kInput), coded_(static_cast<std::size_t>(literalCodedBytes(kInput))) {}

  // Drops input still held from an entry that the sink refused before finish() could flush it.
  void begin() { held_ = 0; }
  void write(CodeWriter& out, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      // held_ is below kInput here, because a full buffer is flushed at once, so each pass takes
      // at least one byte.
      const std::size_t take = std::min(size, kInput - held_);
      std::memcpy(input_.data() + held_, data, take);
      held_ += take;
      data += take;
      size -= take;
      if (held_ == kInput) flush(out);
    }
  }
  void finish(CodeWriter& out) { flush(out); }

 private:
  // A full buffer of 57,344 bytes codes to 64,512 whole bytes, so the next flush starts on a byte
  // boundary. Only the flush from finish() may be partial: 5 held bytes make 45 bits, stored in 6
  // bytes.
  static constexpr std::size_t kInput = 56 * 1024;  // a multiple of 8

  void flush(CodeWriter& out) {
    encodeLiterals(input_.data(), held_, coded_.data());
    out.bytes(coded_.data(), static_cast<std::size_t>(literalCodedBytes(held_)));
    held_ = 0;
  }

  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> coded_;
  std::size_t held_ = 0;
};

}  // namespace

// Only the level's own coder, and the history only for the levels that look back.
struct EntryEncoder::State {
  explicit State(CompressionLevel level) {
    switch (level) {
      case CompressionLevel::kStore:
        store = std::make_unique<StoreCoder>();
        break;
      case CompressionLevel::kFast:
        history = std::make_unique<History>();
        fast = std::make_unique<FastCoder>();
        break;
      case CompressionLevel::kBest:
        history = std::make_unique<History>();
        best = std::make_unique<BestCoder>();
        break;
    }
  }
  void start() {
    out.begin();
    if (store) store->begin();
    if (fast) fast->begin(history->end());
    if (best) best->begin(history->end());
    if (history) history->reset();
    inEntry = true;
  }
  template <typename Coder>
  void feed(Coder& coder, const std::uint8_t* data, std::size_t size) {
    while (size > 0 && !out.refused()) {
      // append() may take fewer bytes than offered, so the coder runs after each append and the
      // loop offers the rest.
      const std::size_t taken = history->append(data, size, coder.next());
      data += taken;
      size -= taken;
      coder.run(*history, out, false);
    }
  }

  CodeWriter out;
  std::unique_ptr<History> history;
  std::unique_ptr<StoreCoder> store;
  std::unique_ptr<FastCoder> fast;
  std::unique_ptr<BestCoder> best;
  bool inEntry = false;  // a piece has come since the last finish()
};

EntryEncoder::EntryEncoder(CompressionLevel level) : state_(std::make_unique<State>(level)) {}
// Defined here, where State is complete, as the unique_ptr's deleter requires.
EntryEncoder::~EntryEncoder() = default;

bool EntryEncoder::code(const std::uint8_t* data, std::size_t size, CodedSink& sink,
                        std::uint32_t& checksum) {
  State& s = *state_;
  if (!s.inEntry) s.start();
  s.out.attach(sink, checksum);
  // The constructor sets just one of the three coders, so one of these branches runs.
  if (s.store) s.store->write(s.out, data, size);
  if (s.fast) s.feed(*s.fast, data, size);
  if (s.best) s.feed(*s.best, data, size);
  // A later finish() then returns true without committing, and the next code() calls start()
  // again.
  if (s.out.refused()) s.inEntry = false;
  return !s.out.refused();
}

bool EntryEncoder::finish(CodedSink& sink, std::uint32_t& checksum) {
  State& s = *state_;
  if (!s.inEntry) return true;  // an empty entry has no coded bytes
  s.out.attach(sink, checksum);
  if (s.store) s.store->finish(s.out);
  // The true flag marks the end of the input; feed() passes false because more may follow.
  if (s.fast) s.fast->run(*s.history, s.out, true);
  if (s.best) s.best->run(*s.history, s.out, true);
  s.out.finish();
  s.inEntry = false;
  return !s.out.refused();
}

std::int64_t EntryEncoder::peakPending() const {
  return state_->best ? state_->best->peakPending() : 0;
}

EncodedEntry encode(CompressionLevel level, std::span<const std::uint8_t> data) {
  EncodedEntry entry;
  VectorSink sink(entry.bytes);
  EntryEncoder encoder(level);
  // The results go unchecked because a VectorSink with the default limit accepts every commit.
  encoder.code(data.data(), data.size(), sink, entry.checksum);
  encoder.finish(sink, entry.checksum);
  return entry;
}

}  // namespace datrepack
