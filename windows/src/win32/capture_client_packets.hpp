#pragma once
// The capture client's calls as the drain makes them: the packets of an
// audio capture stream, each taken and given back. Windows only.

#include <windows.h>
// windows.h first: this needs its types.
#include <audioclient.h>

#include <cstdint>
#include <optional>

#include "pavrel/windows/sound_capture_drain.hpp"

namespace pavrel::win {

class CaptureClientPackets final : public CapturePackets {
 public:
  explicit CaptureClientPackets(IAudioCaptureClient* client) : client_(client) {}
  std::optional<std::uint32_t> next_packet_size() override;
  std::optional<CapturePacket> get_buffer() override;
  bool release_buffer(std::uint32_t frames) override;

 private:
  IAudioCaptureClient* client_;
};

}  // namespace pavrel::win
