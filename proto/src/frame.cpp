#include "pavrel/proto/frame.hpp"

#include <algorithm>
#include <cstring>

#include "pavrel/base/peer_memory.hpp"
#include "pavrel/proto/big_endian.hpp"

namespace pavrel {

Bytes encode_frame(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  Bytes out(kFrameHeaderSize + payload.size());
  be::put32(out.data(), static_cast<std::uint32_t>(payload.size()));
  out[4] = kind;
  if (!payload.empty()) std::memcpy(out.data() + kFrameHeaderSize, payload.data(), payload.size());
  return out;
}

ConnResult<std::optional<FrameView>> find_frame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFrameHeaderSize) return std::optional<FrameView>{};
  const std::uint32_t length = be::get32(bytes.data());
  if (length > kFrameLimit) {
    return std::unexpected(ConnectionError::Malformed{"a frame of " + std::to_string(length) +
                                                      " bytes, over the 64 MiB limit"});
  }
  const std::size_t total = kFrameHeaderSize + length;
  if (bytes.size() < total) return std::optional<FrameView>{};
  return std::optional<FrameView>(FrameView{bytes[4], bytes.subspan(kFrameHeaderSize, length), total});
}

ConnResult<FrameDecode> decode_frame(Bytes& buffer) {
  auto found = find_frame(buffer);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return NeedMore{};
  const std::size_t total = (*found)->size;
  Frame frame;
  frame.kind = (*found)->kind;
  if (!append_for_peer(frame.payload, (*found)->payload)) return std::unexpected(ConnectionError::OutOfMemory{});
  // Shift the unread rest to the front; the buffer keeps its capacity.
  std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(total), buffer.end(), buffer.begin());
  buffer.resize(buffer.size() - total);
  return frame;
}

}  // namespace pavrel
