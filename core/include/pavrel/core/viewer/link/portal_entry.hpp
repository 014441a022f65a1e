#pragma once
// One portal registered on a link, and the sending of an event to a portal
// of the link's map by its id. The map lives in the link's state, under its
// "link" lock; a send never blocks: past the portal's bound the host's
// packets are dropped instead, and of its notices only the newest of each
// kind waits beside the queue.

#include <cstdint>
#include <map>
#include <optional>

#include <memory>

#include "pavrel/base/guarded.hpp"
#include "pavrel/core/viewer/link/portal_backlog.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"

namespace pavrel {

// The newest acknowledgement of one stream that waits to be written; none
// while no acknowledgement of the stream waits in the writer's queue.
using PendingAck = Guarded<std::optional<std::uint64_t>>;

struct PortalEntry {
  PortalEventSender events;
  std::shared_ptr<PortalBacklog> backlog;
  // The id of the portal's open stream; none while it has none.
  std::optional<std::uint32_t> stream;
  double backing_scale = 1.0;
  std::uint32_t window_id = 0;
  // The user turned the portal's sound off; kept across streams.
  bool muted = false;
  // The host has reported the current stream's sound.
  bool sound_state_seen = false;
  // The current stream's; a new stream gets its own.
  std::shared_ptr<PendingAck> pending_ack;
};

// Sends the event to the portal when it is in the map; with no target, or
// one that has gone, the event is dropped.
void send_to_portal(const std::map<std::uint64_t, PortalEntry>& portals, std::optional<std::uint64_t> target,
                    PortalEvent event);

}  // namespace pavrel
