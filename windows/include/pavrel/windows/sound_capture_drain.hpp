#pragma once
// Emptying an application's loopback capture: every packet that Windows has
// ready is taken in order and joined into one answer for the host's sound
// thread. The capture client is reached through CapturePackets, so the rules
// are tested without Windows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pavrel::win {

// The buffer flag that marks a packet as silence, whatever its data holds.
inline constexpr std::uint32_t kPacketSilent = 0x2;

// One packet as the capture client lends it: `data` holds frames × 2
// interleaved 32-bit floats, or is null.
struct CapturePacket {
  const std::byte* data = nullptr;
  std::uint32_t frames = 0;
  std::uint32_t flags = 0;
};

// The capture client's three calls; each answers nothing when it failed.
class CapturePackets {
 public:
  virtual ~CapturePackets() = default;
  // Frames in the next packet; 0 when none is ready.
  virtual std::optional<std::uint32_t> next_packet_size() = 0;
  virtual std::optional<CapturePacket> get_buffer() = 0;
  virtual bool release_buffer(std::uint32_t frames) = 0;
};

// Every ready packet joined in order, a silent or empty one as zeros of its
// full length so that the samples keep pace with real time; nothing when no
// packet was ready. A failed call drops what this drain took so far; the
// capture stays usable for the next.
std::optional<std::vector<float>> drain_capture(CapturePackets& packets);

// The wait for captured sound in whole milliseconds (truncated), never the
// endless wait that the largest value means to Windows.
std::uint32_t capture_wait_milliseconds(std::chrono::nanoseconds timeout);

}  // namespace pavrel::win
