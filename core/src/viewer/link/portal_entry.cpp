#include "pavrel/core/viewer/link/portal_entry.hpp"

#include <utility>

namespace pavrel {

void send_to_portal(const std::map<std::uint64_t, PortalEntry>& portals, std::optional<std::uint64_t> target,
                    PortalEvent event) {
  if (!target) return;
  auto found = portals.find(*target);
  if (found != portals.end()) (void)found->second.events.send(std::move(event));
}

}  // namespace pavrel
