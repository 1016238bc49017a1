// Kernel benchmarks: each measured in bytes per second, beside memcpy of the same amount, so
// that run_kernels.py can print each as a ratio to memcpy from the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_test_hooks.h"
#include "archive/entry_coding.h"
#include "archive/entry_encoder.h"
#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"
#include "samples.h"
#include "support/plain_decoder.h"
#include "support/test_support.h"

namespace {

using datrepack::testing::Bytes;

// 64 MiB; DATREPACK_BENCH_BYTES asks for another size (run_kernels.py --quick: a small one, so
// that the run checks the kernels in seconds).
const std::size_t kSize = [] {
  // strtoull stops at the first character that is not a digit, so "64k" asks for 64 bytes.
  const char* bytes = std::getenv("DATREPACK_BENCH_BYTES");
  return bytes != nullptr ? std::strtoull(bytes, nullptr, 10) : std::size_t{64} << 20;
}();

// Built on the first call and then shared by reference, so filling it stays out of the timed
// loops. The fixed seed gives the same bytes in each run of one size.
const Bytes& randomData() {
  static const Bytes data = [] {
    Bytes d(kSize);
    std::mt19937 random(1);
    for (auto& b : d) b = static_cast<std::uint8_t>(random());
    return d;
  }();
  return data;
}

// Text-like data of which the test encoder codes about half the output with copies.
const Bytes& compressibleData() {
  static const Bytes data = [] {
    Bytes d(kSize);
    std::mt19937 random(2);
    for (std::size_t i = 0; i < d.size(); ++i) {
      // Blocks of 16 bytes alternate: even ones are random, odd ones take bytes from 14 to 16
      // places back. At i = 16, 17, 18 the remainders 1, 2, 0 pick d[1], d[3], d[2]. Odd blocks
      // start at 16 or later, so the index cannot go below zero.
      d[i] = (i / 16) % 2 == 0 ? static_cast<std::uint8_t>(random()) : d[i - 16 + (i % 3)];
    }
    return d;
  }();
  return data;
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes& in = randomData();
  Bytes out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    // Without these two calls the compiler could drop the copy as never read.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_EncodeLiterals(benchmark::State& state) {
  const Bytes& in = randomData();
  Bytes out(static_cast<std::size_t>(datrepack::literalCodedBytes(in.size())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(datrepack::encodeLiterals(in.data(), in.size(), out.data()));
  }
  // Counts input bytes, not the longer coded output, so that the rate compares with memcpy of the
  // same input.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// The bit-at-a-time form the block encoder replaces: nine writer calls per byte.
void BM_EncodeLiteralsPlain(benchmark::State& state) {
  const Bytes& in = randomData();
  Bytes out;
  out.reserve(static_cast<std::size_t>(datrepack::literalCodedBytes(in.size())));
  for (auto _ : state) {
    // clear() keeps the capacity reserved above, so each pass refills the same storage.
    out.clear();
    datrepack::BitWriter bits(out);
    for (const std::uint8_t byte : in) {
      bits.writeBit(1);
      // Highest bit first: 0xA5 goes out as the flag 1, then 1 0 1 0 0 1 0 1.
      for (int bit = 7; bit >= 0; --bit) bits.writeBit((byte >> bit) & 1);
    }
    bits.flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// Times one of the two decoders on data the caller has coded beforehand. The size is passed on as
// a signed 32-bit number, so data has to stay below 2 GiB.
void decodeBenchmark(benchmark::State& state, const Bytes& data, const Bytes& coded, bool plain) {
  datrepack::BitReader bits(coded);
  Bytes out(data.size());
  for (auto _ : state) {
    if (plain) {
      datrepack::testing::decodeEntryPlain(bits, 0, out.data(),
                                           static_cast<std::int32_t>(out.size()));
    } else {
      datrepack::decodeEntry(bits, 0, out.data(), static_cast<std::int32_t>(out.size()));
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Compared after the loop, so the check is not timed; it sees what the last pass left.
  if (out != data) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  // The rate above counts decoded bytes, this one coded bytes over the same time. Literals take
  // nine bits a byte, so 64 MiB decoded is 72 MiB coded and this rate is 1.125 times the other.
  state.counters["coded_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * coded.size()), benchmark::Counter::kIsRate);
}

void BM_DecodeLiterals(benchmark::State& state) {
  const Bytes& data = randomData();
  Bytes coded(static_cast<std::size_t>(datrepack::literalCodedBytes(data.size())));
  datrepack::encodeLiterals(data.data(), data.size(), coded.data());
  decodeBenchmark(state, data, coded, false);
}

void BM_DecodeLiteralsPlain(benchmark::State& state) {
  const Bytes& data = randomData();
  Bytes coded(static_cast<std::size_t>(datrepack::literalCodedBytes(data.size())));
  datrepack::encodeLiterals(data.data(), data.size(), coded.data());
  decodeBenchmark(state, data, coded, true);
}

void BM_DecodeCopyHeavy(benchmark::State& state) {
  const Bytes& data = compressibleData();
  // The library may call a benchmark function several times to settle its iteration count; static
  // keeps the coded form, which would otherwise be made again on each call.
  static const Bytes coded = datrepack::testing::encodeWithCopies(data);
  decodeBenchmark(state, data, coded, false);
}

void BM_Checksum(benchmark::State& state) {
  const Bytes& in = randomData();
  for (auto _ : state) benchmark::DoNotOptimize(datrepack::byteSum(in.data(), in.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

}  // namespace

// UseRealTime bases the rates on wall-clock time instead of CPU time.
BENCHMARK(BM_Memcpy)->UseRealTime();
BENCHMARK(BM_EncodeLiterals)->UseRealTime();
BENCHMARK(BM_EncodeLiteralsPlain)->UseRealTime();
BENCHMARK(BM_DecodeLiterals)->UseRealTime();
BENCHMARK(BM_DecodeLiteralsPlain)->UseRealTime();
BENCHMARK(BM_DecodeCopyHeavy)->UseRealTime();
BENCHMARK(BM_Checksum)->UseRealTime();

namespace {

// Each literal coder by name, beside BM_EncodeLiterals (the one chosen for this processor);
// a coder this processor cannot run is left out rather than reported as an error.
void encodeLiteralsBenchmark(benchmark::State& state, datrepack::LiteralKernel coder) {
  const Bytes& in = randomData();
  Bytes out(static_cast<std::size_t>(datrepack::literalCodedBytes(in.size())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        datrepack::encodeLiteralsWith(coder, in.data(), in.size(), out.data()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// The value is not used: its initialiser runs before main and registers the benchmarks as a side
// effect.
[[maybe_unused]] const bool kLiteralCodersRegistered = [] {
  using datrepack::LiteralKernel;
  for (const auto& [name, coder] :
       {std::pair{"BM_EncodeLiteralsPortable", LiteralKernel::kPortable},
        std::pair{"BM_EncodeLiteralsBitDeposit", LiteralKernel::kBitDeposit}}) {
    if (datrepack::literalKernelAvailable(coder)) {
      benchmark::RegisterBenchmark(name, encodeLiteralsBenchmark, coder)->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

// The registrations below still take effect, because this file's namespace-scope objects are
// initialised before main runs.
BENCHMARK_MAIN();

// ---- The compressing encoder on real samples (bench/samples.h): each level's speed and size,
// and the decoder on what fast and best write. Registered for the samples this system has.

namespace {

using datrepack::CompressionLevel;
using datrepack::bench::Sample;

const char* levelName(CompressionLevel level) {
  switch (level) {
    case CompressionLevel::kStore:
      return "Store";
    case CompressionLevel::kFast:
      return "Fast";
    case CompressionLevel::kBest:
      return "Best";
  }
  return "";
}

// Counts the coded bytes into a buffer that is used again.
class CountingSink final : public datrepack::CodedSink {
 public:
  // Hands out the start of the same buffer each time, so new output overwrites what was committed
  // before. A call that grows the buffer ends the use of earlier pointers.
  std::uint8_t* room(std::size_t size) override {
    if (room_.size() < size) room_.resize(size);
    return room_.data();
  }
  bool commit(std::size_t size) override {
    committed += static_cast<std::int64_t>(size);
    return true;
  }
  std::int64_t committed = 0;

 private:
  Bytes room_;
};

// One encoder serves all passes, with finish closing the entry in each; the sink and checksum
// start afresh, so the count left in coded is that of one pass.
void BM_EncodeSample(benchmark::State& state, const Sample* sample, CompressionLevel level) {
  datrepack::EntryEncoder encoder(level);
  std::int64_t coded = 0;
  for (auto _ : state) {
    CountingSink sink;
    std::uint32_t checksum = 0;
    encoder.code(sample->bytes.data(), sample->bytes.size(), sink, checksum);
    encoder.finish(sink, checksum);
    coded = sink.committed;
  }
  const auto size = static_cast<std::int64_t>(sample->bytes.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  // 400000 coded bytes from 1000000 give 40. The size is not zero, since make() keeps no empty
  // sample.
  state.counters["percent_of_input"] =
      100.0 * static_cast<double>(coded) / static_cast<double>(size);
  state.counters["input_bytes"] = static_cast<double>(size);
  if (level == CompressionLevel::kBest)
    state.counters["peak_pending"] = static_cast<double>(encoder.peakPending());
}

void BM_DecodeSample(benchmark::State& state, const Sample* sample, CompressionLevel level) {
  const datrepack::EncodedEntry coded = datrepack::encode(level, sample->bytes);
  decodeBenchmark(state, sample->bytes, coded.bytes, false);
}

// Adds three encoding and two decoding benchmarks per sample, with names such as
// BM_EncodeFast_text. The samples are therefore made at start-up, even when a filter selects none
// of them. The benchmarks hold pointers into the vector samples() returns, which stays in place
// until the program ends.
const bool kSampleKernels = [] {
  for (const Sample& sample : datrepack::bench::samples()) {
    for (CompressionLevel level :
         {CompressionLevel::kStore, CompressionLevel::kFast, CompressionLevel::kBest}) {
      const std::string name = std::string("BM_Encode") + levelName(level) + "_" + sample.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_EncodeSample, &sample, level)->UseRealTime();
    }
    for (CompressionLevel level : {CompressionLevel::kFast, CompressionLevel::kBest}) {
      const std::string name = std::string("BM_Decode") + levelName(level) + "_" + sample.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_DecodeSample, &sample, level)->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
