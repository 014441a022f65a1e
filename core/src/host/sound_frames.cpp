#include "pavrel/core/host/sound_frames.hpp"

#include <cmath>
#include <memory>
#include <utility>

namespace pavrel {
namespace {

constexpr float kAudible = 1e-6F;

}  // namespace

bool is_audible(std::span<const float> frame) {
  for (const float v : frame) {
    // Written so that a NaN, which fails every comparison, counts as audible.
    if (!(std::fabs(v) < kAudible)) return true;
  }
  return false;
}

SoundFrames::SoundFrames(std::uint32_t stream_id, Encode encode)
    : stream_id_(stream_id), encode_(std::move(encode)) {
  buffer_.reserve(2 * kSoundFrameValues);
}

SoundFrames::SoundFrames(std::uint32_t stream_id, OpusEncoder encoder)
    : SoundFrames(stream_id, [encoder = std::move(encoder)](std::span<const float> frame) mutable {
        return encoder.encode(frame);
      }) {}

std::vector<SoundPacket> SoundFrames::feed(std::span<const float> samples, const std::atomic<bool>& sending) {
  std::vector<SoundPacket> packets;
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
  while (buffer_.size() - start_ >= kSoundFrameValues) {
    const std::span<const float> frame(buffer_.data() + start_, kSoundFrameValues);
    start_ += kSoundFrameValues;
    if (sending.load(std::memory_order_relaxed) && is_audible(frame)) {
      if (auto opus = encode_(frame)) packets.push_back({stream_id_, sequence_, std::move(*opus)});
    }
    ++sequence_;  // sent or not, wrapping after 4,294,967,295
  }
  // Keep only the partial frame, at the front.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  start_ = 0;
  return packets;
}

}  // namespace pavrel
