#include "pavrel/core/viewer/pipeline/portal_window_queue.hpp"

#include <limits>

#include "pavrel/core/viewer/link/portal_backlog.hpp"

namespace pavrel {

std::optional<NoticeKey> newest_only_kind(const PortalWindowItem& item) {
  const auto* event = std::get_if<PortalEvent>(&item.value);
  if (event == nullptr) return std::nullopt;
  return newest_only_kind(*event);
}

std::pair<PortalWindowSender, PortalWindowReceiver> make_portal_window_queue(std::size_t bound) {
  return make_notice_queue<PortalWindowItem, newest_only_kind>(
      Held{bound, std::numeric_limits<std::uint64_t>::max()});
}

}  // namespace pavrel
