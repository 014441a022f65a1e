#include "pavrel/core/viewer/link/link_state.hpp"

#include <utility>

namespace pavrel {

void LinkState::send_to_portal(std::optional<std::uint64_t> target, PortalEvent event) {
  pavrel::send_to_portal(portals, target, std::move(event));
}

void LinkState::notice_to_portal(std::optional<std::uint64_t> target, std::string text, bool sticky,
                                 bool stop_control) {
  send_to_portal(target, PortalEvent::Notice{std::move(text), sticky, stop_control});
}

void broadcast_portal_event(LinkState& state, const PortalEvent& event) {
  for (auto& [id, entry] : state.portals) {
    entry.stream.reset();
    (void)entry.events.send(event);
  }
}

PortalEntry* portal_of_stream(LinkState& state, std::uint32_t stream_id) {
  for (auto& [id, entry] : state.portals) {
    if (entry.stream == stream_id) return &entry;
  }
  return nullptr;
}

void open_stream_for_portal(LinkState& state, std::uint64_t portal_id) {
  if (state.status.is<LinkStatus::Locked>() || !state.writer) return;
  auto found = state.portals.find(portal_id);
  if (found == state.portals.end()) return;
  PortalEntry& entry = found->second;
  const std::uint32_t id = state.next_stream_id++;
  entry.stream = id;
  entry.sound_state_seen = false;
  send_control(*state.writer, ControlMessage::OpenStream{id, entry.window_id, entry.backing_scale});
}

void reopen_streams(LinkState& state) {
  if (state.status.is<LinkStatus::Locked>() || !state.writer) return;
  for (auto& [id, entry] : state.portals) open_stream_for_portal(state, id);
}

}  // namespace pavrel
