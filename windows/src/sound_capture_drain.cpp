#include "pavrel/windows/sound_capture_drain.hpp"

#include <algorithm>
#include <cstring>

namespace pavrel::win {

namespace {
constexpr std::size_t kChannels = 2;
// 0xFFFFFFFF would wait for ever.
constexpr std::int64_t kLongestWait = 0xFFFFFFFE;
}  // namespace

std::optional<std::vector<float>> drain_capture(CapturePackets& packets) {
  std::vector<float> samples;
  for (;;) {
    const auto size = packets.next_packet_size();
    if (!size) return std::nullopt;
    if (*size == 0) break;
    const auto packet = packets.get_buffer();
    if (!packet) return std::nullopt;
    const std::size_t count = std::size_t{packet->frames} * kChannels;
    const std::size_t at = samples.size();
    samples.resize(at + count, 0.0F);
    if (packet->data != nullptr && (packet->flags & kPacketSilent) == 0) {
      // The buffer is bytes from Windows, not necessarily aligned for floats.
      std::memcpy(samples.data() + at, packet->data, count * sizeof(float));
    }
    if (!packets.release_buffer(packet->frames)) return std::nullopt;
  }
  if (samples.empty()) return std::nullopt;
  return samples;
}

std::uint32_t capture_wait_milliseconds(std::chrono::nanoseconds timeout) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, kLongestWait));
}

}  // namespace pavrel::win
