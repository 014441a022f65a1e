// Decoding frames against a plain copy of the same bytes, which is the
// least any decoder that hands out an owned payload must pay.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "pavrel/proto/frame.hpp"

namespace {

void BM_DecodeFrame(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const pavrel::Bytes encoded = pavrel::encode_frame(pavrel::FrameKind::FileData, pavrel::Bytes(size, 0x5A));
  pavrel::Bytes buffer;
  buffer.reserve(encoded.size());
  for (auto _ : state) {
    state.PauseTiming();
    buffer.assign(encoded.begin(), encoded.end());
    state.ResumeTiming();
    auto frame = pavrel::decode_frame(buffer);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_MemcpyLimit(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const pavrel::Bytes source(size + pavrel::kFrameHeaderSize, 0x5A);
  for (auto _ : state) {
    // A fresh, uninitialised buffer per payload, as the decoder's caller owns each one.
    std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[size]);
    std::memcpy(payload.get(), source.data() + pavrel::kFrameHeaderSize, size);
    benchmark::DoNotOptimize(payload.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

}  // namespace

BENCHMARK(BM_DecodeFrame)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(BM_MemcpyLimit)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
