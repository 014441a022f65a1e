#pragma once
// A writer queue for a test or benchmark whose subject is not its bound
// (nothing ever waits beside it), and the control message a queued item
// carries.

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel::testing {

inline constexpr Held kNoWriterBound{std::numeric_limits<std::size_t>::max(),
                                     std::numeric_limits<std::uint64_t>::max()};

inline std::pair<WriterSender, WriterReceiver> unbounded_writer_queue() { return make_writer_queue(kNoWriterBound); }

// The control message an item's prepared frame carries; none for a close,
// a frame not made yet, media or file bytes, or a frame that does not
// decode.
inline std::optional<ControlMessage> control_message_of(const WriterItem& item) {
  const Bytes* prepared = frame_of(item);
  if (prepared == nullptr) return std::nullopt;
  Bytes bytes = *prepared;
  auto frame = decode_frame(bytes);
  if (!frame || !std::holds_alternative<Frame>(*frame)) return std::nullopt;
  const auto& cut = std::get<Frame>(*frame);
  if (cut.kind != static_cast<std::uint8_t>(FrameKind::Control)) return std::nullopt;
  auto message = decode_control_message(cut.payload);
  if (!message) return std::nullopt;
  return std::move(*message);
}

}  // namespace pavrel::testing
