#pragma once
// What the pipeline queues for its portal window: an event passed on as it
// came, or a failure the window shows as the portal's problem.

#include <string>
#include <variant>

#include "pavrel/core/viewer/link/portal_event.hpp"

namespace pavrel {

struct PortalWindowFailure {
  std::string text;
  bool operator==(const PortalWindowFailure&) const = default;
};

struct PortalWindowItem {
  std::variant<PortalEvent, PortalWindowFailure> value;
  bool operator==(const PortalWindowItem&) const = default;
};

}  // namespace pavrel
