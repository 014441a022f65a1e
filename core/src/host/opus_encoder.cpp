#include "pavrel/core/host/opus_encoder.hpp"

#include <opus/opus.h>

#include <string>
#include <utility>

namespace pavrel {
namespace {

ConnectionError opus_failure(const char* what, int result) {
  return ConnectionError::Malformed{std::string(what) + " (" + std::to_string(result) + ")"};
}

}  // namespace

OpusEncoder::OpusEncoder(OpusEncoder&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

OpusEncoder& OpusEncoder::operator=(OpusEncoder&& other) noexcept {
  if (this != &other) {
    if (state_ != nullptr) opus_encoder_destroy(state_);
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

OpusEncoder::~OpusEncoder() {
  if (state_ != nullptr) opus_encoder_destroy(state_);
}

ConnResult<OpusEncoder> new_opus_encoder() {
  int error = OPUS_OK;
  ::OpusEncoder* state = opus_encoder_create(kSoundRate, kSoundChannels, OPUS_APPLICATION_AUDIO, &error);
  if (state == nullptr || error != OPUS_OK) {
    if (state != nullptr) opus_encoder_destroy(state);
    return std::unexpected(opus_failure("libopus couldn't make an encoder", error));
  }
  if (const int result = opus_encoder_ctl(state, OPUS_SET_BITRATE(kSoundBitrate)); result != OPUS_OK) {
    opus_encoder_destroy(state);
    return std::unexpected(opus_failure("libopus refused the bitrate", result));
  }
  return OpusEncoder(state);
}

ConnResult<Bytes> OpusEncoder::encode(std::span<const float> frame) {
  if (frame.size() != kSoundFrameValues) {
    return std::unexpected(ConnectionError::Malformed{std::to_string(frame.size()) +
                                                      " samples, where Opus packets here are 960"});
  }
  if (state_ == nullptr) return std::unexpected(opus_failure("libopus couldn't encode", OPUS_INVALID_STATE));
  Bytes packet(kMaxOpusPacket, 0);
  const opus_int32 n = opus_encode_float(state_, frame.data(), static_cast<int>(kSoundFrameSamples), packet.data(),
                                         static_cast<opus_int32>(kMaxOpusPacket));
  if (n < 0) return std::unexpected(opus_failure("libopus couldn't encode", n));
  packet.resize(static_cast<std::size_t>(n));
  return packet;
}

}  // namespace pavrel
