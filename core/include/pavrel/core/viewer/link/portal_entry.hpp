#pragma once
// One portal registered on a link, and the sending of an event to a portal
// of the link's map by its id. The map lives in the link's state, under its
// "link" lock; the channel is unbounded, so a send never blocks.

#include <cstdint>
#include <map>
#include <optional>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"

namespace pavrel {

struct PortalEntry {
  Sender<PortalEvent> events;
  // The id of the portal's open stream; none while it has none.
  std::optional<std::uint32_t> stream;
  double backing_scale = 1.0;
  std::uint32_t window_id = 0;
  // The user turned the portal's sound off; kept across streams.
  bool muted = false;
  // The host has reported the current stream's sound.
  bool sound_state_seen = false;
};

// Sends the event to the portal when it is in the map; with no target, or
// one that has gone, the event is dropped.
void send_to_portal(const std::map<std::uint64_t, PortalEntry>& portals, std::optional<std::uint64_t> target,
                    PortalEvent event);

}  // namespace pavrel
