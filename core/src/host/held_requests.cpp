#include "pavrel/core/host/held_requests.hpp"

#include <new>
#include <type_traits>
#include <utility>
#include <variant>

namespace pavrel {
namespace {

// The stream a message of the viewer is about, when it names one.
std::optional<std::uint32_t> stream_of(const ControlMessage& message) {
  return std::visit(
      [](const auto& m) -> std::optional<std::uint32_t> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ControlMessage::OpenStream> || std::is_same_v<M, ControlMessage::CloseStream> ||
                      std::is_same_v<M, ControlMessage::ResizeWindow> || std::is_same_v<M, ControlMessage::Input> ||
                      std::is_same_v<M, ControlMessage::RequestKeyframe> ||
                      std::is_same_v<M, ControlMessage::FrameAck> || std::is_same_v<M, ControlMessage::SetSound> ||
                      std::is_same_v<M, ControlMessage::DragExited>) {
          return m.streamID;
        } else {
          return std::nullopt;
        }
      },
      message.value());
}

bool is_goodbye(const SessionInput& input) {
  const auto* closed = input.get_if<SessionInput::Closed>();
  return closed != nullptr && closed->after_goodbye;
}

}  // namespace

HeldRequests::HeldRequests(ChannelGauge writer, Held bound, Sender<SessionInput> inbox)
    : writer_(std::move(writer)), bound_(bound), inbox_(std::move(inbox)) {}

// Which of the viewer's requests wait while the writer's queue is over its
// bound. A request waits when its handling queues something for the viewer
// that grows with the request: an answer, a list, pictures or file
// contents. Everything else is handled at once, because waiting would only
// cost the viewer: its input would go nowhere, its acknowledgements would
// stall the flow control, and a stream or a sound it closes would keep
// making what the host then has to drop.
//
// Waits:
// - listWindows: the list, then an icon and a thumbnail for each window;
// - openStream: streamOpened or streamFailed, then the stream's pictures
//   and sound;
// - setSound on: the sound state and the stream's sound;
// - fileOffer, fileEnd, fetchFiles: each is answered (fetchFiles with the
//   files' offer and then their contents);
// - fileAccepted, fileRefused, fileSaved, fileFailed: they steer the host's
//   own sending of files, whose offers and contents follow them;
// - the viewer's file bytes: a write that fails is answered, and the bytes
//   keep their place between fileOffer and fileEnd.
// At once:
// - input: injected on this computer; only a refused event is answered,
//   with one short notice;
// - frameAck, requestKeyframe: they only let the flow control send again
//   or ask the next picture to be a key frame, and pictures are themselves
//   held while the queue is over its bound;
// - closeStream, setSound off: they stop what the stream sends (setSound
//   off is answered with one short sound state);
// - dragExited: the user's drag waits on its one short answer;
// - resizeWindow: the window's new place goes out with the session's tick;
// - clipboard: written to this computer's clipboard, answered with nothing;
// - bye and every message the host does not take: nothing is done.
// The lock check some of them make may tell the viewer of a lock change,
// once a change, as the tick does.
bool HeldRequests::adds_to_writer(const SessionInput& input) {
  if (input.is<SessionInput::FileData>()) return true;
  const auto* message = input.get_if<SessionInput::Message>();
  // The session's own inputs, and the connection's end.
  if (message == nullptr) return false;
  return std::visit(
      [](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ControlMessage::SetSound>) {
          return m.on;
        } else {
          return std::is_same_v<M, ControlMessage::ListWindows> || std::is_same_v<M, ControlMessage::OpenStream> ||
                 std::is_same_v<M, ControlMessage::FileOffer> || std::is_same_v<M, ControlMessage::FileEnd> ||
                 std::is_same_v<M, ControlMessage::FetchFiles> || std::is_same_v<M, ControlMessage::FileAccepted> ||
                 std::is_same_v<M, ControlMessage::FileRefused> || std::is_same_v<M, ControlMessage::FileSaved> ||
                 std::is_same_v<M, ControlMessage::FileFailed>;
        }
      },
      message->message.value());
}

bool HeldRequests::must_wait(const SessionInput& input) const {
  // The viewer's goodbye ends the session only after what it sent before.
  if (is_goodbye(input)) return !held_.empty();
  // Requests that wait keep their order among themselves.
  if (adds_to_writer(input)) return !held_.empty() || !writer_has_room();
  // Each stream's messages keep their order: a closeStream or a setSound off
  // must not overtake the openStream or setSound on it follows.
  const auto* message = input.get_if<SessionInput::Message>();
  if (message == nullptr) return false;
  const auto stream = stream_of(message->message);
  return stream && holds_stream(*stream);
}

bool HeldRequests::holds_stream(std::uint32_t stream_id) const {
  for (const auto& held : held_) {
    const auto* message = held.get_if<SessionInput::Message>();
    if (message != nullptr && stream_of(message->message) == stream_id) return true;
  }
  return false;
}

std::expected<SessionInput, RecvError> HeldRequests::next(Receiver<SessionInput>& inbox, const Clock& clock,
                                                          Clock::Instant deadline) {
  for (;;) {
    // A held request goes once the writer has room, and only when nothing
    // came before it: the end of the session overtakes it. After the
    // viewer's goodbye nothing more comes from it, so what it sent goes
    // without waiting.
    const bool held_ready = !held_.empty() && (goodbye_ || writer_has_room());
    if (!held_.empty() && !held_ready) watch_writer();
    auto item = held_ready ? inbox.try_recv() : inbox.recv_until(clock, deadline);
    if (!item) {
      if (!held_ready || item.error() != RecvError::Empty) return std::unexpected(item.error());
      SessionInput input = std::move(held_.front());
      held_.pop_front();
      return input;
    }
    // The writer's room (or its end, which the loop looks for) goes back to
    // the loop like every input that need not wait.
    if (!must_wait(*item)) return std::move(*item);
    // Their places in the read budget stay taken, so the reader soon stops
    // reading more of them.
    if (is_goodbye(*item)) goodbye_ = true;
    held_.push_back(std::move(*item));
    // A busy inbox does not put the tick off.
    if (clock.now() >= deadline) return std::unexpected(RecvError::TimedOut);
  }
}

bool HeldRequests::writer_has_room() const { return held_within(writer_.held(), bound_); }

void HeldRequests::watch_writer() {
  // Told on the writer's thread as it takes what brings the queue within
  // its bound, or as it ends, where nothing may throw. A notice that finds
  // no memory to post, or none to be set, is lost without harm: the loop
  // looks at the writer's room and its end at every tick as well, so what
  // is held waits a tick longer at most.
  try {
    writer_.notify_within(bound_, [inbox = inbox_] {
      try {
        (void)inbox.send(SessionInput::WriterRoom{});
      } catch (const std::bad_alloc&) {
      }
    });
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace pavrel
