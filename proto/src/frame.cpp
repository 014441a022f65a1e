#include "pavrel/proto/frame.hpp"

#include <algorithm>
#include <cstring>

#include "pavrel/proto/big_endian.hpp"

namespace pavrel {

Bytes encode_frame(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  Bytes out(kFrameHeaderSize + payload.size());
  be::put32(out.data(), static_cast<std::uint32_t>(payload.size()));
  out[4] = kind;
  if (!payload.empty()) std::memcpy(out.data() + kFrameHeaderSize, payload.data(), payload.size());
  return out;
}

ConnResult<FrameDecode> decode_frame(Bytes& buffer) {
  if (buffer.size() < kFrameHeaderSize) return NeedMore{};
  const std::uint32_t length = be::get32(buffer.data());
  if (length > kFrameLimit) {
    return std::unexpected(ConnectionError::Malformed{"a frame of " + std::to_string(length) +
                                                      " bytes, over the 64 MiB limit"});
  }
  const std::size_t total = kFrameHeaderSize + length;
  if (buffer.size() < total) return NeedMore{};
  Frame frame;
  frame.kind = buffer[4];
  frame.payload.assign(buffer.begin() + kFrameHeaderSize, buffer.begin() + static_cast<std::ptrdiff_t>(total));
  // Shift the unread rest to the front; the buffer keeps its capacity.
  std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(total), buffer.end(), buffer.begin());
  buffer.resize(buffer.size() - total);
  return frame;
}

}  // namespace pavrel
