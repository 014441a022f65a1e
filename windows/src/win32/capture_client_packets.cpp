#include "capture_client_packets.hpp"

#include <cstddef>

#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

// The drain answers a failed call with nothing and the capture goes on, so
// what the call left for the thread is cleared with it.
bool succeeded(HRESULT result) {
  if (SUCCEEDED(result)) return true;
  ignore_failure(result);
  return false;
}

}  // namespace

std::optional<std::uint32_t> CaptureClientPackets::next_packet_size() {
  UINT32 frames = 0;
  if (!succeeded(client_->GetNextPacketSize(&frames))) return std::nullopt;
  return frames;
}

std::optional<CapturePacket> CaptureClientPackets::get_buffer() {
  BYTE* data = nullptr;
  UINT32 frames = 0;
  DWORD flags = 0;
  if (!succeeded(client_->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return std::nullopt;
  return CapturePacket{reinterpret_cast<const std::byte*>(data), frames, flags};
}

bool CaptureClientPackets::release_buffer(std::uint32_t frames) { return succeeded(client_->ReleaseBuffer(frames)); }

}  // namespace pavrel::win
