#include "pavrel/core/viewer/link/portal_backlog.hpp"

namespace pavrel {

std::uint64_t portal_event_bytes(const PortalEvent& event) {
  if (const auto* video = event.get_if<PortalEvent::Video>()) {
    std::uint64_t bytes = video->packet.sample.size();
    for (const Bytes& set : video->packet.parameter_sets) bytes += set.size();
    return bytes;
  }
  if (const auto* sound = event.get_if<PortalEvent::Sound>()) return sound->packet.opus.size();
  return 0;
}

std::pair<Sender<PortalEvent>, Receiver<PortalEvent>> make_portal_event_channel() {
  return make_channel<PortalEvent>(portal_event_bytes);
}

std::optional<NoticeKey> newest_only_kind(const PortalEvent& event) {
  if (event.is<PortalEvent::StreamOpened>() || event.is<PortalEvent::Geometry>() ||
      event.is<PortalEvent::TitleBar>() || event.is<PortalEvent::InputRefused>() ||
      event.is<PortalEvent::DragAnswer>() || event.is<PortalEvent::HostLocked>()) {
    return NoticeKey{event.value().index()};
  }
  return std::nullopt;
}

std::pair<PipelineEventSender, PipelineEventReceiver> make_pipeline_event_queue(Held bound) {
  return make_notice_queue<PortalEvent, newest_only_kind>(bound, portal_event_bytes);
}

}  // namespace pavrel
