#include "pavrel/core/viewer/link/portal_backlog.hpp"

#include <variant>

namespace pavrel {

namespace {

using K = PortalEventKinds;

// The keys of the events of which only the newest matters. The notice
// line shows one text or none, so a notice and its clearing share a key;
// the sound feeder empties its buffer on any state but playing, so the two
// kinds of sound state keep one each, and none of those clearings is lost.
enum class NewestOnly : std::size_t {
  StreamOpened,
  Geometry,
  TitleBar,
  SoundPlaying,
  SoundNotPlaying,
  InputRefused,
  NoticeLine,
  DragAnswer,
  ConnectionLost,
  HostLocked,
  Closed,
};

std::optional<NoticeKey> key(NewestOnly kind) { return NoticeKey{static_cast<std::size_t>(kind)}; }

template <class>
inline constexpr bool kUnclassified = false;

// A kind without an overload below stops the build here.
template <class Kind>
std::optional<NoticeKey> newest_only(const Kind&) {
  static_assert(kUnclassified<Kind>, "say whether only the newest of this event matters past a portal's bound");
  return std::nullopt;
}

// The host's packets: each counts, and past the bound they are dropped
// where they would be queued, never kept beside the queue.
std::optional<NoticeKey> newest_only(const K::Video&) { return std::nullopt; }
std::optional<NoticeKey> newest_only(const K::Sound&) { return std::nullopt; }
// How the stream stands now.
std::optional<NoticeKey> newest_only(const K::StreamOpened&) { return key(NewestOnly::StreamOpened); }
std::optional<NoticeKey> newest_only(const K::Geometry&) { return key(NewestOnly::Geometry); }
std::optional<NoticeKey> newest_only(const K::TitleBar&) { return key(NewestOnly::TitleBar); }
std::optional<NoticeKey> newest_only(const K::SoundState& sound) {
  return key(sound.state.is<SoundState::Playing>() ? NewestOnly::SoundPlaying : NewestOnly::SoundNotPlaying);
}
// What the portal shows along its bottom: the newest text, or none.
std::optional<NoticeKey> newest_only(const K::InputRefused&) { return key(NewestOnly::InputRefused); }
std::optional<NoticeKey> newest_only(const K::Notice&) { return key(NewestOnly::NoticeLine); }
std::optional<NoticeKey> newest_only(const K::ClearNotice&) { return key(NewestOnly::NoticeLine); }
std::optional<NoticeKey> newest_only(const K::DragAnswer&) { return key(NewestOnly::DragAnswer); }
// The stream's ends: a second one of a kind changes nothing the first did
// not.
std::optional<NoticeKey> newest_only(const K::ConnectionLost&) { return key(NewestOnly::ConnectionLost); }
std::optional<NoticeKey> newest_only(const K::HostLocked&) { return key(NewestOnly::HostLocked); }
std::optional<NoticeKey> newest_only(const K::Closed&) { return key(NewestOnly::Closed); }

}  // namespace

std::uint64_t portal_event_bytes(const PortalEvent& event) {
  if (const auto* video = event.get_if<PortalEvent::Video>()) {
    std::uint64_t bytes = video->packet.sample.size();
    for (const Bytes& set : video->packet.parameter_sets) bytes += set.size();
    return bytes;
  }
  if (const auto* sound = event.get_if<PortalEvent::Sound>()) return sound->packet.opus.size();
  return 0;
}

std::optional<NoticeKey> newest_only_kind(const PortalEvent& event) {
  return std::visit([](const auto& kind) { return newest_only(kind); }, event.value());
}

std::pair<PortalEventSender, PortalEventReceiver> make_portal_event_queue(Held bound) {
  return make_notice_queue<PortalEvent, newest_only_kind>(bound, portal_event_bytes);
}

}  // namespace pavrel
