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

namespace {

// Keeps the picture under its key when what all of them hold stays within
// the bound with it (in place of the key's earlier one); otherwise the
// earlier one stays.
template <class Key>
void keep_picture(std::map<Key, Bytes>& pictures, Key key, Bytes picture, std::uint64_t& held,
                  std::uint64_t bound) {
  auto found = pictures.find(key);
  const std::uint64_t replaced = found == pictures.end() ? 0 : found->second.size();
  const std::uint64_t after = held - replaced + picture.size();
  if (after > bound) return;
  held = after;
  if (found == pictures.end()) {
    pictures.emplace(std::move(key), std::move(picture));
  } else {
    found->second = std::move(picture);
  }
}

// Erases the pictures the predicate names, counting out what they held.
template <class Key, class Gone>
void drop_pictures(std::map<Key, Bytes>& pictures, std::uint64_t& held, Gone gone) {
  std::erase_if(pictures, [&](const auto& picture) {
    if (!gone(picture.first)) return false;
    held -= picture.second.size();
    return true;
  });
}

}  // namespace

void LinkState::take_window_list(std::vector<RemoteWindow> list) {
  listed_windows.clear();
  listed_apps.clear();
  for (const RemoteWindow& window : list) {
    listed_windows.insert(window.id);
    listed_apps.insert(window.bundleID);
  }
  drop_pictures(thumbnails, picture_bytes, [&](std::uint32_t id) { return !listed_windows.contains(id); });
  drop_pictures(app_icons, picture_bytes, [&](const std::string& id) { return !listed_apps.contains(id); });
  windows = std::move(list);
}

void LinkState::take_thumbnail(std::uint32_t window_id, Bytes jpeg) {
  if (!listed_windows.contains(window_id)) return;
  keep_picture(thumbnails, window_id, std::move(jpeg), picture_bytes, picture_bytes_bound);
}

void LinkState::take_app_icon(std::string bundle_id, Bytes png) {
  if (!listed_apps.contains(bundle_id)) return;
  keep_picture(app_icons, std::move(bundle_id), std::move(png), picture_bytes, picture_bytes_bound);
}

void LinkState::drop_windows() {
  windows.clear();
  drop_pictures(thumbnails, picture_bytes, [](std::uint32_t) { return true; });
  listed_windows.clear();
}

void LinkState::drop_host_lists() {
  drop_windows();
  drop_pictures(app_icons, picture_bytes, [](const std::string&) { return true; });
  listed_apps.clear();
}

void broadcast_portal_event(LinkState& state, const PortalEvent& event) {
  for (auto& [id, entry] : state.portals) {
    entry.stream.reset();
    (void)entry.events.send(event);
  }
}

std::optional<std::uint64_t> portal_id_of_stream(const LinkState& state, std::uint32_t stream_id) {
  for (const auto& [id, entry] : state.portals) {
    if (entry.stream == stream_id) return id;
  }
  return std::nullopt;
}

PortalEntry* portal_of_stream(LinkState& state, std::uint32_t stream_id) {
  const auto id = portal_id_of_stream(state, stream_id);
  return id ? &state.portals.at(*id) : nullptr;
}

void open_stream_for_portal(LinkState& state, std::uint64_t portal_id) {
  if (state.status.is<LinkStatus::Locked>() || !state.writer) return;
  auto found = state.portals.find(portal_id);
  if (found == state.portals.end()) return;
  PortalEntry& entry = found->second;
  const std::uint32_t id = state.next_stream_id++;
  entry.stream = id;
  entry.sound_state_seen = false;
  entry.pending_ack = std::make_shared<PendingAck>("acknowledgement");
  // Keyed by the portal: each unlock asks again under a new stream id, and
  // past the writer's bound only the newest ask of the portal waits.
  send_control(*state.writer, ControlMessage::OpenStream{id, entry.window_id, entry.backing_scale}, portal_id);
}

void reopen_streams(LinkState& state) {
  if (state.status.is<LinkStatus::Locked>() || !state.writer) return;
  for (auto& [id, entry] : state.portals) open_stream_for_portal(state, id);
}

}  // namespace pavrel
