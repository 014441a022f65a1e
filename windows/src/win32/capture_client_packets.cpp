#include "capture_client_packets.hpp"

#include <cstddef>

namespace pavrel::win {

std::optional<std::uint32_t> CaptureClientPackets::next_packet_size() {
  UINT32 frames = 0;
  if (FAILED(client_->GetNextPacketSize(&frames))) return std::nullopt;
  return frames;
}

std::optional<CapturePacket> CaptureClientPackets::get_buffer() {
  BYTE* data = nullptr;
  UINT32 frames = 0;
  DWORD flags = 0;
  if (FAILED(client_->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return std::nullopt;
  return CapturePacket{reinterpret_cast<const std::byte*>(data), frames, flags};
}

bool CaptureClientPackets::release_buffer(std::uint32_t frames) { return SUCCEEDED(client_->ReleaseBuffer(frames)); }

}  // namespace pavrel::win
