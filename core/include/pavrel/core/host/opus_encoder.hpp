#pragma once
// One libopus encoder set up for this program's sound: 48 kHz, two channels,
// the audio application, 128,000 bit/s, 10 ms frames of 960 interleaved
// values into packets of at most 4,000 bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"

struct OpusEncoder;  // libopus's own state, kept out of this header

namespace pavrel {

inline constexpr std::int32_t kSoundRate = 48'000;
inline constexpr int kSoundChannels = 2;
inline constexpr std::int32_t kSoundBitrate = 128'000;
inline constexpr std::size_t kSoundFrameSamples = 480;  // per channel, 10 ms
inline constexpr std::size_t kSoundFrameValues = kSoundFrameSamples * kSoundChannels;
inline constexpr std::size_t kMaxOpusPacket = 4'000;

class OpusEncoder {
 public:
  OpusEncoder(OpusEncoder&& other) noexcept;
  OpusEncoder& operator=(OpusEncoder&& other) noexcept;
  OpusEncoder(const OpusEncoder&) = delete;
  OpusEncoder& operator=(const OpusEncoder&) = delete;
  ~OpusEncoder();

  // One frame of 960 interleaved values to one packet. Any other length is
  // refused without calling libopus.
  ConnResult<Bytes> encode(std::span<const float> frame);

 private:
  friend ConnResult<OpusEncoder> new_opus_encoder();
  explicit OpusEncoder(::OpusEncoder* state) : state_(state) {}
  ::OpusEncoder* state_ = nullptr;
};

// Failures carry libopus's result in the text, as Malformed.
ConnResult<OpusEncoder> new_opus_encoder();

}  // namespace pavrel
