#include "pavrel/core/host/host_reader.hpp"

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
  for (;;) {
    auto frame = read_frame(reader, buffer);
    if (!frame) {
      // The cause does not matter to the session: it ends without a word.
      inbox.send(SessionInput::Closed{});
      return;
    }
    auto input = host_input_from_frame(std::move(*frame));
    if (!input) continue;
    if (const auto* data = input->get_if<SessionInput::FileData>()) budget->take(data->bytes.size());
    if (!inbox.send(std::move(*input))) return;
  }
}

}  // namespace pavrel
