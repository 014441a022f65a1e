#pragma once
// A frame: 4-byte big-endian payload length, one kind byte, the payload.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/proto/connection_error.hpp"

namespace pavrel {

enum class FrameKind : std::uint8_t {
  Control = 1,
  Video = 2,
  FileData = 3,
  Sound = 4,
};

// Largest payload a peer accepts: 64 MiB.
inline constexpr std::uint32_t kFrameLimit = 67'108'864;
inline constexpr std::size_t kFrameHeaderSize = 5;

// A decoded frame. The kind is the raw byte: values outside 1..4 pass
// through and are ignored by the receivers.
struct Frame {
  std::uint8_t kind = 0;
  Bytes payload;
  bool operator==(const Frame&) const = default;
};

// Not enough bytes buffered yet for a whole frame.
struct NeedMore {
  bool operator==(const NeedMore&) const = default;
};

using FrameDecode = std::variant<NeedMore, Frame>;

// Does not check the limit: senders keep their payloads below it.
Bytes encode_frame(std::uint8_t kind, std::span<const std::uint8_t> payload);
inline Bytes encode_frame(FrameKind kind, std::span<const std::uint8_t> payload) {
  return encode_frame(static_cast<std::uint8_t>(kind), payload);
}

// Cuts one frame from the front of the receive buffer. On NeedMore and on
// the over-the-limit error the buffer is left untouched; the limit is checked
// as soon as the header is there, before any payload is waited for.
ConnResult<FrameDecode> decode_frame(Bytes& buffer);

}  // namespace pavrel
