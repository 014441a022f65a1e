#include "pavrel/core/host/host_reader.hpp"

#include <new>

namespace pavrel {

std::optional<SessionInput> host_input_from_frame(Frame frame) {
  switch (static_cast<FrameKind>(frame.kind)) {
    case FrameKind::Control: {
      auto message = decode_control_message(frame.payload);
      if (!message || message->is<ControlMessage::Unknown>()) return std::nullopt;
      return SessionInput::Message{std::move(*message)};
    }
    case FrameKind::FileData:
      return SessionInput::FileData{std::move(frame.payload)};
    default:
      return std::nullopt;  // a viewer sends no video or sound
  }
}

void run_host_reader(NoiseReader& reader, Bytes buffer, Sender<SessionInput> inbox, std::shared_ptr<ReadBudget> budget) {
  // A frame the system has no memory for ends this connection alone: the
  // session says why in its goodbye, and the host serves on.
  const auto out_of_memory = [&inbox] { inbox.send(SessionInput::Notice{kOutOfMemoryText}); };
  for (;;) {
    auto frame = read_frame(reader, buffer);
    if (!frame) {
      if (frame.error().is<ConnectionError::OutOfMemory>()) {
        out_of_memory();
        return;
      }
      // Any other cause does not matter to the session: it ends without a
      // word.
      inbox.send(SessionInput::Closed{});
      return;
    }
    std::optional<SessionInput> input;
    // A control message decodes into as much as its frame holds.
    try {
      input = host_input_from_frame(std::move(*frame));
    } catch (const std::bad_alloc&) {
      out_of_memory();
      return;
    }
    if (!input) continue;
    if (const auto* data = input->get_if<SessionInput::FileData>()) budget->take(data->bytes.size());
    if (!inbox.send(std::move(*input))) return;
  }
}

}  // namespace pavrel
