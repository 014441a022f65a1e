// The host's sound path for one 10 ms frame (framing, the silence check,
// encoding and the packet) against a bare opus_encode_float of the same
// frames, the least any sender must spend. Silent frames should cost next to
// nothing: they are counted, never encoded.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/core/host/sound_frames.hpp"

namespace {

constexpr std::size_t kFrames = 100;  // one second of sound, replayed

// Two tones and a little noise, so the encoder has real work on each frame.
std::vector<float> music() {
  std::vector<float> out(kFrames * pavrel::kSoundFrameValues);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i / 2) / pavrel::kSoundRate;
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
    out[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                0.2 * std::sin(2 * std::numbers::pi * (i % 2 == 0 ? 660 : 990) * t) + n);
  }
  return out;
}

void BM_SoundPathPerFrame(benchmark::State& state) {
  const auto samples = music();
  auto encoder = pavrel::new_opus_encoder();
  if (!encoder) {
    state.SkipWithError("no encoder");
    return;
  }
  pavrel::SoundFrames frames(1, std::move(*encoder));
  const std::atomic<bool> sending{true};
  std::size_t at = 0;
  for (auto _ : state) {
    const std::span<const float> read(samples.data() + at, pavrel::kSoundFrameValues);
    auto packets = frames.feed(read, sending);
    benchmark::DoNotOptimize(packets);
    at = (at + pavrel::kSoundFrameValues) % samples.size();
  }
}

void BM_OpusEncodeFloatLimit(benchmark::State& state) {
  const auto samples = music();
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(pavrel::kSoundRate, pavrel::kSoundChannels, OPUS_APPLICATION_AUDIO, &error);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(pavrel::kSoundBitrate));
  std::vector<unsigned char> packet(pavrel::kMaxOpusPacket);
  std::size_t at = 0;
  for (auto _ : state) {
    const auto n = opus_encode_float(encoder, samples.data() + at, static_cast<int>(pavrel::kSoundFrameSamples),
                                     packet.data(), static_cast<opus_int32>(packet.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(packet.data());
    at = (at + pavrel::kSoundFrameValues) % samples.size();
  }
  opus_encoder_destroy(encoder);
}

void BM_SoundPathSilentFrame(benchmark::State& state) {
  const std::vector<float> silence(pavrel::kSoundFrameValues, 0.0F);
  auto encoder = pavrel::new_opus_encoder();
  if (!encoder) {
    state.SkipWithError("no encoder");
    return;
  }
  pavrel::SoundFrames frames(1, std::move(*encoder));
  const std::atomic<bool> sending{true};
  for (auto _ : state) {
    auto packets = frames.feed(silence, sending);
    benchmark::DoNotOptimize(packets);
  }
}

BENCHMARK(BM_OpusEncodeFloatLimit);
BENCHMARK(BM_SoundPathPerFrame);
BENCHMARK(BM_SoundPathSilentFrame);

}  // namespace
