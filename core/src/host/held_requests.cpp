#include "pavrel/core/host/held_requests.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

namespace pavrel {
namespace {

using M = ControlMessage;
using S = SessionInput;

// Whether an input waits while the writer's queue is over its bound.
enum class Waits { No, Yes, WhenTurningOn };
// Whether it is about the stream it names: it then keeps its place behind
// what is held about that stream.
enum class About { Nothing, ItsStream };

struct HoldRule {
  Waits waits = Waits::No;
  About about = About::Nothing;
};

inline constexpr HoldRule kHeld{Waits::Yes, About::Nothing};
inline constexpr HoldRule kHeldAboutItsStream{Waits::Yes, About::ItsStream};
inline constexpr HoldRule kAtOnce{Waits::No, About::Nothing};
inline constexpr HoldRule kAtOnceAboutItsStream{Waits::No, About::ItsStream};

template <class>
inline constexpr bool kNoHoldRule = false;

// A kind without a line below stops the build here.
template <class Kind>
inline constexpr HoldRule kHoldRule = [] {
  static_assert(kNoHoldRule<Kind>, "say whether this input waits while the writer is behind, and what it is about");
  return kAtOnce;
}();

// Which of the viewer's requests wait while the writer's queue is over its
// bound. A request waits when its handling queues something for the viewer
// that grows with the request: an answer, a list, pictures or file
// contents. Everything else is handled at once, because waiting would only
// cost the viewer: its input would go nowhere, its acknowledgements would
// stall the flow control, and a stream or a sound it closes would keep
// making what the host then has to drop. A message about a stream keeps
// its place behind what is held about that stream.
//
// Waits:
// - listWindows: the list, then an icon and a thumbnail for each window;
template <> inline constexpr HoldRule kHoldRule<M::ListWindows> = kHeld;
// - openStream: streamOpened or streamFailed, then the stream's pictures
//   and sound;
template <> inline constexpr HoldRule kHoldRule<M::OpenStream> = kHeldAboutItsStream;
// - setSound on: the sound state and the stream's sound;
template <> inline constexpr HoldRule kHoldRule<M::SetSound> = {Waits::WhenTurningOn, About::ItsStream};
// - fileOffer, fileEnd, fetchFiles: each is answered (fetchFiles with the
//   files' offer and then their contents);
template <> inline constexpr HoldRule kHoldRule<M::FileOffer> = kHeld;
template <> inline constexpr HoldRule kHoldRule<M::FileEnd> = kHeld;
template <> inline constexpr HoldRule kHoldRule<M::FetchFiles> = kHeld;
// - fileAccepted, fileRefused, fileSaved, fileFailed: they steer the host's
//   own sending of files, whose offers and contents follow them;
template <> inline constexpr HoldRule kHoldRule<M::FileAccepted> = kHeld;
template <> inline constexpr HoldRule kHoldRule<M::FileRefused> = kHeld;
template <> inline constexpr HoldRule kHoldRule<M::FileSaved> = kHeld;
template <> inline constexpr HoldRule kHoldRule<M::FileFailed> = kHeld;
// - the viewer's file bytes: a write that fails is answered, and the bytes
//   keep their place between fileOffer and fileEnd.
template <> inline constexpr HoldRule kHoldRule<S::FileData> = kHeld;
// At once:
// - input: injected on this computer; only a refused event is answered,
//   with one short notice;
template <> inline constexpr HoldRule kHoldRule<M::Input> = kAtOnceAboutItsStream;
// - frameAck, requestKeyframe: they only let the flow control send again
//   or ask the next picture to be a key frame, and pictures are themselves
//   held while the queue is over its bound;
template <> inline constexpr HoldRule kHoldRule<M::FrameAck> = kAtOnceAboutItsStream;
template <> inline constexpr HoldRule kHoldRule<M::RequestKeyframe> = kAtOnceAboutItsStream;
// - closeStream, setSound off: they stop what the stream sends (setSound
//   off is answered with one short sound state);
template <> inline constexpr HoldRule kHoldRule<M::CloseStream> = kAtOnceAboutItsStream;
// - dragExited: the user's drag waits on its one short answer;
template <> inline constexpr HoldRule kHoldRule<M::DragExited> = kAtOnceAboutItsStream;
// - resizeWindow: the window's new place goes out with the session's tick;
template <> inline constexpr HoldRule kHoldRule<M::ResizeWindow> = kAtOnceAboutItsStream;
// - clipboard: written to this computer's clipboard, answered with nothing;
template <> inline constexpr HoldRule kHoldRule<M::Clipboard> = kAtOnce;
// - bye and every message the host does not take: nothing is done;
template <> inline constexpr HoldRule kHoldRule<M::Bye> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::Hello> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::Log> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::OpenDisplay> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::MoveWindow> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::ClipboardFiles> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::WindowList> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::Thumbnail> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::DisplayList> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::DisplayThumbnail> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::AppIcon> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::StreamOpened> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::DisplayShown> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::StreamFailed> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::StreamEnded> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::StreamGeometry> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::TitleBar> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::HostLock> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::InputRefused> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::DragAnswer> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::SoundState> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::MoveState> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::FileWaiting> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<M::Unknown> = kAtOnce;
// - the session's own inputs and the connection's end (the end after a
//   goodbye keeps its place behind what is held: next, below).
template <> inline constexpr HoldRule kHoldRule<S::Closed> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::WriterRoom> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::Notice> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::StreamReady> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::StreamFailed> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::StreamBroke> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::SoundStarted> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::SoundFailed> = kAtOnce;
template <> inline constexpr HoldRule kHoldRule<S::TitleBarFound> = kAtOnce;
// The lock check some of them make may tell the viewer of a lock change,
// once a change, as the tick does.

// What the rule says of one input.
struct Said {
  bool waits = false;
  std::optional<std::uint32_t> stream;
};

template <class Kind>
Said said_of([[maybe_unused]] const Kind& kind) {
  Said said;
  if constexpr (kHoldRule<Kind>.waits == Waits::WhenTurningOn) {
    said.waits = kind.on;
  } else {
    said.waits = kHoldRule<Kind>.waits == Waits::Yes;
  }
  if constexpr (kHoldRule<Kind>.about == About::ItsStream) said.stream = kind.streamID;
  return said;
}

Said said_of(const S::Message& message) {
  return std::visit([](const auto& m) { return said_of(m); }, message.message.value());
}

Said said_of(const SessionInput& input) {
  return std::visit([](const auto& kind) { return said_of(kind); }, input.value());
}

bool is_goodbye(const SessionInput& input) {
  const auto* closed = input.get_if<S::Closed>();
  return closed != nullptr && closed->after_goodbye;
}

// What goes ahead of everything held: the session's end, which the reader
// or the server puts ahead of everything queued (a Notice, or a Closed that
// did not follow a goodbye), and the writer's room, which only wakes the
// loop to look at the writer: at its end too, which then ends the session
// before another request is handled for nobody.
bool overtakes(const SessionInput& input) {
  if (input.is<S::Notice>() || input.is<S::WriterRoom>()) return true;
  const auto* closed = input.get_if<S::Closed>();
  return closed != nullptr && !closed->after_goodbye;
}

}  // namespace

HeldRequests::HeldRequests(ChannelGauge writer, Held bound, Sender<SessionInput> inbox)
    : writer_(std::move(writer)), bound_(bound), inbox_(std::move(inbox)) {}

bool HeldRequests::adds_to_writer(const SessionInput& input) { return said_of(input).waits; }

bool HeldRequests::must_wait(const SessionInput& input) const {
  if (overtakes(input)) return false;
  if (held_.empty()) return adds_to_writer(input) && !writer_has_room();
  // The viewer's goodbye ends the session only after what it sent before.
  if (is_goodbye(input)) return true;
  const Said said = said_of(input);
  // Requests that wait keep their order among themselves; each stream's
  // messages keep theirs: a closeStream or a setSound off must not overtake
  // the openStream or setSound on it follows.
  return said.waits || (said.stream && holds_stream(*said.stream));
}

bool HeldRequests::holds_stream(std::uint32_t stream_id) const {
  return std::any_of(held_.begin(), held_.end(),
                     [&](const SessionInput& held) { return said_of(held).stream == stream_id; });
}

bool HeldRequests::held_ready() const { return !held_.empty() && (goodbye_ || writer_has_room()); }

void HeldRequests::hold(SessionInput input) {
  if (is_goodbye(input)) goodbye_ = true;
  held_.push_back(std::move(input));
}

std::expected<SessionInput, RecvError> HeldRequests::next(Receiver<SessionInput>& inbox, const Clock& clock,
                                                          Clock::Instant deadline) {
  for (;;) {
    if (held_ready()) {
      // Once the writer has room, what is held goes in its order, before
      // what came after it: a busy inbox cannot keep it waiting. After the
      // viewer's goodbye nothing more comes from it, so what it sent goes
      // without waiting. One look at the inbox per step lets the session's
      // end (which comes ahead of everything queued) and the writer's room
      // overtake; anything else is held behind, or kept for after.
      if (!after_) {
        auto item = inbox.try_recv();
        if (item) {
          if (overtakes(*item)) return std::move(*item);
          if (must_wait(*item)) {
            hold(std::move(*item));
          } else {
            after_.emplace(std::move(*item));
          }
        } else if (item.error() == RecvError::Closed) {
          return std::unexpected(RecvError::Closed);
        }
      }
      SessionInput input = std::move(held_.front());
      held_.pop_front();
      return input;
    }
    if (!held_.empty()) watch_writer();
    std::expected<SessionInput, RecvError> item = std::unexpected(RecvError::Empty);
    if (after_) {
      item = std::move(*after_);
      after_.reset();
    } else {
      item = inbox.recv_until(clock, deadline);
    }
    if (!item) return std::unexpected(item.error());
    if (!must_wait(*item)) return std::move(*item);
    // Their places in the read budget stay taken, so the reader soon stops
    // reading more of them.
    hold(std::move(*item));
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
