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

void LinkState::take_window_list(std::vector<RemoteWindow> list) {
  listed_windows.clear();
  listed_apps.clear();
  for (const RemoteWindow& window : list) {
    listed_windows.insert(window.id);
    listed_apps.insert(window.bundleID);
  }
  std::erase_if(thumbnails, [&](const auto& thumbnail) { return !listed_windows.contains(thumbnail.first); });
  std::erase_if(app_icons, [&](const auto& icon) { return !listed_apps.contains(icon.first); });
  windows = std::move(list);
}

void LinkState::take_thumbnail(std::uint32_t window_id, Bytes jpeg) {
  if (listed_windows.contains(window_id)) thumbnails.insert_or_assign(window_id, std::move(jpeg));
}

void LinkState::take_app_icon(std::string bundle_id, Bytes png) {
  if (listed_apps.contains(bundle_id)) app_icons.insert_or_assign(std::move(bundle_id), std::move(png));
}

void LinkState::drop_windows() {
  windows.clear();
  thumbnails.clear();
  listed_windows.clear();
}

void LinkState::drop_host_lists() {
  drop_windows();
  app_icons.clear();
  listed_apps.clear();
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
