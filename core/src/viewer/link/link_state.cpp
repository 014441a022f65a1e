#include "pavrel/core/viewer/link/link_state.hpp"

#include <limits>

namespace pavrel {

void LinkState::send_to_portal(std::optional<std::uint64_t> target, PortalEvent event) {
  if (!target) return;
  auto found = portals.find(*target);
  if (found != portals.end()) (void)found->second.events.send(std::move(event));
}

void LinkState::notice_to_portal(std::optional<std::uint64_t> target, std::string text, bool sticky,
                                 bool stop_control) {
  send_to_portal(target, PortalEvent::Notice{std::move(text), sticky, stop_control});
}

void LinkState::set_transfer_progress(std::uint64_t id, std::uint64_t done, std::uint64_t total) {
  if (!transfer || transfer->id != id) return;
  std::uint64_t percent = 100;
  if (total != 0) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = done > kMax / 100 ? kMax : done * 100;
    percent = scaled / total;
  }
  if (percent == transfer->percent) return;
  transfer->percent = percent;
  show_transfer_progress();
}

void LinkState::show_transfer_progress() {
  if (!transfer || !transfer->progress_shown) return;
  const ViewerTransfer& t = *transfer;
  std::string text = transfer_progress_text(t.kind, t.what, host_name) + "\u2026 " + std::to_string(t.percent) + "%";
  notice_to_portal(t.target, std::move(text), true, true);
}

void LinkState::show_transfer_message(std::uint64_t id, const std::string& text) {
  if (!transfer || transfer->id != id) return;
  transfer->progress_shown = true;
  notice_to_portal(transfer->target, text, true, true);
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
