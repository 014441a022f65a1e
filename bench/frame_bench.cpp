// Decoding a frame against the least any decoder that hands out an owned
// payload must do: copy the payload bytes into a buffer of their own. Both
// sides refill the receive buffer the same way each iteration, so the
// difference is the decoder's own cost.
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
    buffer.assign(encoded.begin(), encoded.end());
    auto frame = pavrel::decode_frame(buffer);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_MemcpyLimit(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const pavrel::Bytes encoded = pavrel::encode_frame(pavrel::FrameKind::FileData, pavrel::Bytes(size, 0x5A));
  pavrel::Bytes buffer;
  buffer.reserve(encoded.size());
  for (auto _ : state) {
    buffer.assign(encoded.begin(), encoded.end());
    // A fresh, uninitialised buffer per payload, as each decoded frame owns one.
    std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[size]);
    std::memcpy(payload.get(), buffer.data() + pavrel::kFrameHeaderSize, size);
    benchmark::DoNotOptimize(payload.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

}  // namespace

BENCHMARK(BM_DecodeFrame)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(BM_MemcpyLimit)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
