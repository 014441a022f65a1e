#include "pavrel/core/host/host_reader.hpp"

#include <new>

namespace pavrel {

std::optional<SessionInput> host_input_from_frame(Frame frame) {
  switch (static_cast<FrameKind>(frame.kind)) {
    case FrameKind::Control: {
      auto message = decode_control_message(frame.payload);
      if (!message || message->is<ControlMessage::Unknown>()) return std::nullopt;
      return SessionInput::Message{std::move(*message), frame.payload.size()};
    }
    case FrameKind::FileData:
      return SessionInput::FileData{std::move(frame.payload)};
    default:
      return std::nullopt;  // a viewer sends no video or sound
  }
}

void run_host_reader(NoiseReader& reader, Bytes buffer, Sender<SessionInput> inbox, std::shared_ptr<ReadBudget> budget) {
  // A frame the system has no memory for ends this connection alone: the
  // session says why in its goodbye, and the host serves on. Like a viewer
  // that went without a goodbye, it overtakes what is queued: the session
  // drops that unhandled rather than answer a viewer that is gone.
  const auto out_of_memory = [&inbox] { inbox.send_first(SessionInput::Notice{kOutOfMemoryText}); };
  // A viewer that said goodbye has its last words heard: what it sent
  // before (a file saved, a stream closed) is handled in its order.
  bool said_bye = false;
  for (;;) {
    auto frame = read_frame(reader, buffer);
    if (!frame) {
      if (frame.error().is<ConnectionError::OutOfMemory>()) {
        out_of_memory();
        return;
      }
      // Any other cause does not matter to the session: it ends without a
      // word.
      if (said_bye) {
        inbox.send(SessionInput::Closed{.after_goodbye = true});
      } else {
        inbox.send_first(SessionInput::Closed{});
      }
      return;
    }
    const std::uint64_t bytes = frame->payload.size();
    std::optional<SessionInput> input;
    // A control message decodes into as much as its frame holds.
    try {
      input = host_input_from_frame(std::move(*frame));
    } catch (const std::bad_alloc&) {
      out_of_memory();
      return;
    }
    if (!input) continue;
    const auto* message = input->get_if<SessionInput::Message>();
    said_bye = message != nullptr && message->message.is<ControlMessage::Bye>();
    // Every input waits for its place in the budget: while the session is
    // behind, this thread reads nothing more.
    budget->take(bytes);
    if (!inbox.send(std::move(*input))) return;
  }
}

}  // namespace pavrel
