#include "pavrel/core/channel/past_bound.hpp"

#include <type_traits>
#include <variant>

#include "pavrel/proto/control_message.hpp"

namespace pavrel {
namespace {

using M = ControlMessage;

template <class>
inline constexpr bool kUnclassified = false;

// A kind without a line below stops the build here.
template <class Kind>
inline constexpr PastBound kPastBound = [] {
  static_assert(kUnclassified<Kind>, "say what a writer's queue does with this message past its bound");
  return PastBound::Queued;
}();

// Once a session: the greeting, the goodbye and the device log.
template <> inline constexpr PastBound kPastBound<M::Hello> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::Bye> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::Log> = PastBound::Queued;
// The viewer's list request, asked again on every unlock and by the picker:
// one waiting is as good as many.
template <> inline constexpr PastBound kPastBound<M::ListWindows> = PastBound::NewestOfKind;
// The host's lists and pictures answer a list request, which waits while
// the host's queue is over its bound; one icon worker at a time sends the
// pictures of one list.
template <> inline constexpr PastBound kPastBound<M::WindowList> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::Thumbnail> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::DisplayList> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::DisplayThumbnail> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::AppIcon> = PastBound::Queued;
// The viewer asks for a portal's stream again on every unlock, each time
// under a new stream id: keyed by the portal, the newest ask replaces the
// one that waits.
template <> inline constexpr PastBound kPastBound<M::OpenStream> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::OpenDisplay> = PastBound::NewestPerStream;
// A stream's opening and end come once a stream (its opening is a request
// that waits), and the viewer must see each.
template <> inline constexpr PastBound kPastBound<M::StreamOpened> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::DisplayShown> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::StreamFailed> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::StreamEnded> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::CloseStream> = PastBound::Queued;
// How a stream stands now: only the newest matters.
template <> inline constexpr PastBound kPastBound<M::StreamGeometry> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::TitleBar> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::InputRefused> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::DragAnswer> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::SoundState> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::MoveState> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::HostLock> = PastBound::NewestOfKind;
// The viewer's asks about a stream of its own: the newest size, sound,
// drag, key frame or acknowledgement stands for every earlier one.
template <> inline constexpr PastBound kPastBound<M::RequestKeyframe> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::ResizeWindow> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::SetSound> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::DragExited> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::FrameAck> = PastBound::NewestPerStream;
template <> inline constexpr PastBound kPastBound<M::MoveWindow> = PastBound::NewestPerStream;
// The user's own input and clipboard, on the computer that sends them: each
// counts, and the user, not the peer, makes them.
template <> inline constexpr PastBound kPastBound<M::Input> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::Clipboard> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::ClipboardFiles> = PastBound::Queued;
// Files: each step of a transfer answers one of the other side, which waits
// while the queue is over its bound, or is the user's own.
template <> inline constexpr PastBound kPastBound<M::FileOffer> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::FileAccepted> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::FileRefused> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::FileEnd> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::FileSaved> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::FileFailed> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::FetchFiles> = PastBound::Queued;
template <> inline constexpr PastBound kPastBound<M::FileWaiting> = PastBound::Queued;
// Never sent: only a peer's unknown kind decodes into it.
template <> inline constexpr PastBound kPastBound<M::Unknown> = PastBound::Queued;

}  // namespace

PastBound past_bound(const ControlMessage& message) {
  return std::visit([](const auto& m) { return kPastBound<std::decay_t<decltype(m)>>; }, message.value());
}

}  // namespace pavrel
