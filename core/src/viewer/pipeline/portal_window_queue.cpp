#include "pavrel/core/viewer/pipeline/portal_window_queue.hpp"

#include <algorithm>

namespace pavrel {

namespace {

// The kind of a notice of which only the newest matters; none for the
// others.
std::optional<std::size_t> newest_only_kind(const PortalWindowItem& item) {
  const auto* event = std::get_if<PortalEvent>(&item.value);
  if (event == nullptr) return std::nullopt;
  if (event->is<PortalEvent::StreamOpened>() || event->is<PortalEvent::Geometry>() ||
      event->is<PortalEvent::TitleBar>() || event->is<PortalEvent::InputRefused>() ||
      event->is<PortalEvent::DragAnswer>() || event->is<PortalEvent::HostLocked>()) {
    return event->value().index();
  }
  return std::nullopt;
}

}  // namespace

bool PortalWindowSender::send(PortalWindowItem item) const {
  auto waiting = shared_->waiting.lock();
  if (const auto kind = newest_only_kind(item)) {
    if (!waiting->empty() || items_.gauge().held().items >= shared_->bound) {
      if (items_.is_closed()) return false;
      std::erase_if(*waiting, [&](const PortalWindowItem& held) { return newest_only_kind(held) == kind; });
      waiting->push_back(std::move(item));
      return true;
    }
  } else {
    for (PortalWindowItem& held : *waiting) {
      if (!items_.send(std::move(held))) return false;
    }
    waiting->clear();
  }
  return items_.send(std::move(item));
}

std::optional<PortalWindowItem> PortalWindowReceiver::try_next() {
  auto waiting = shared_->waiting.lock();
  if (auto item = items_.try_recv()) return std::move(*item);
  if (waiting->empty()) return std::nullopt;
  PortalWindowItem first = std::move(waiting->front());
  waiting->erase(waiting->begin());
  return first;
}

std::expected<PortalWindowItem, RecvError> PortalWindowReceiver::recv_until(
    std::chrono::steady_clock::time_point deadline) {
  if (auto item = try_next()) return std::move(*item);
  // Notices wait beside the queue only while something is queued or waits
  // beside it already: once both are empty the next item comes through the
  // queue, and this wait misses none.
  auto item = items_.recv_until(deadline);
  if (item || item.error() != RecvError::Closed) return item;
  if (auto last = try_next()) return std::move(*last);
  return item;
}

std::pair<PortalWindowSender, PortalWindowReceiver> make_portal_window_queue(std::size_t bound) {
  auto [sender, receiver] = make_channel<PortalWindowItem>();
  auto shared = std::make_shared<detail::WindowQueueShared>(bound);
  return {PortalWindowSender(std::move(sender), shared), PortalWindowReceiver(std::move(receiver), shared)};
}

}  // namespace pavrel
