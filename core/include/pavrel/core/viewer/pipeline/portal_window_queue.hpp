#pragma once
// The queue from a portal's pipeline to its window. Of the host's notices
// that say how things stand now (the stream's opening, geometry and title
// bar, a refusal of input, a drag's answer, the host's lock) only the newest
// of each kind matters: once the queue holds its bound, they wait beside it
// instead, each replacing the one of its kind, and the window takes them
// after everything queued before them. Any other item first moves those
// waiting into the queue, so that it still comes after them. A host sending
// such notices faster than the window applies them makes it hold no more
// than the bound and one of each kind.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_item.hpp"

namespace pavrel {

namespace detail {
struct WindowQueueShared {
  explicit WindowQueueShared(std::size_t bound) : bound(bound) {}
  const std::size_t bound;
  // Taken by the pipeline for each send and by the window for each take,
  // so that what waits beside the queue never passes what is queued.
  Guarded<std::vector<PortalWindowItem>> waiting{"window notices"};
};
}  // namespace detail

// The pipeline's end.
class PortalWindowSender {
 public:
  // False once the window has gone; the item is then dropped.
  bool send(PortalWindowItem item) const;
  // Whether the window has gone.
  [[nodiscard]] bool is_closed() const { return items_.is_closed(); }
  // What the queue itself holds (not what waits beside it).
  [[nodiscard]] ChannelGauge gauge() const { return items_.gauge(); }

 private:
  friend std::pair<PortalWindowSender, class PortalWindowReceiver> make_portal_window_queue(std::size_t bound);
  PortalWindowSender(Sender<PortalWindowItem> items, std::shared_ptr<detail::WindowQueueShared> shared)
      : items_(std::move(items)), shared_(std::move(shared)) {}
  Sender<PortalWindowItem> items_;
  std::shared_ptr<detail::WindowQueueShared> shared_;
};

// The window's end.
class PortalWindowReceiver {
 public:
  // The next item without waiting; none while nothing waits.
  std::optional<PortalWindowItem> try_next();
  // The next item, waiting until the deadline; Closed once the pipeline has
  // let go of its end and nothing is left.
  std::expected<PortalWindowItem, RecvError> recv_until(std::chrono::steady_clock::time_point deadline);

 private:
  friend std::pair<PortalWindowSender, PortalWindowReceiver> make_portal_window_queue(std::size_t bound);
  PortalWindowReceiver(Receiver<PortalWindowItem> items, std::shared_ptr<detail::WindowQueueShared> shared)
      : items_(std::move(items)), shared_(std::move(shared)) {}
  Receiver<PortalWindowItem> items_;
  std::shared_ptr<detail::WindowQueueShared> shared_;
};

// Notices past `bound` queued items wait beside the queue.
std::pair<PortalWindowSender, PortalWindowReceiver> make_portal_window_queue(std::size_t bound);

}  // namespace pavrel
