#include "pavrel/core/viewer/portal/portal_status.hpp"

namespace pavrel {

std::string PortalStatus::banner_text(std::string_view computer_name) const {
  const std::string name(computer_name);
  if (is<Connecting>()) return "Connecting to " + name + "\u2026";
  if (is<Reconnecting>()) return "Connection to " + name + " lost. Reconnecting\u2026";
  if (is<Locked>()) return name + " is locked. This window will come back when it's unlocked.";
  return get_if<Failed>()->text;
}

}  // namespace pavrel
