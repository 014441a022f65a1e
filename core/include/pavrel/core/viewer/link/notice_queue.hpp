#pragma once
// A queue between two stages of a portal that keeps, past its bound, only
// the newest of each kind of the host's notices that say how things stand
// now (the stream's opening, geometry and title bar, a refusal of input, a
// drag's answer, the host's lock). Once the queue holds its bound, such a
// notice waits beside it instead, replacing the one of its kind, and the
// receiver takes it after everything queued before it. Any other item first
// moves those waiting into the queue, so that it still comes after them. A
// host sending such notices faster than the far stage takes them makes the
// queue hold no more than the bound and one of each kind.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"

namespace pavrel {

// The kind of a notice of which only the newest matters; none for every
// other item.
template <class Item>
using NoticeKindOf = std::optional<std::size_t> (*)(const Item&);

namespace detail {
template <class Item>
struct NoticeQueueShared {
  explicit NoticeQueueShared(Held bound) : bound(bound) {}
  const Held bound;
  // Taken by the sender for each send and by the receiver for each take,
  // so that what waits beside the queue never passes what is queued.
  Guarded<std::vector<Item>> waiting{"newest notices"};
};
}  // namespace detail

template <class Item, NoticeKindOf<Item> kind_of>
class NoticeQueueReceiver;

// The sending stage's end.
template <class Item, NoticeKindOf<Item> kind_of>
class NoticeQueueSender {
 public:
  NoticeQueueSender(Sender<Item> items, std::shared_ptr<detail::NoticeQueueShared<Item>> shared)
      : items_(std::move(items)), shared_(std::move(shared)) {}

  // False once the receiver has gone; the item is then dropped.
  bool send(Item item) const {
    auto waiting = shared_->waiting.lock();
    if (const auto kind = kind_of(item)) {
      // Only beside a queue that holds something: a receiver waiting on an
      // empty queue is then woken by what it holds, and misses nothing.
      if (!waiting->empty() || full(items_.gauge().held())) {
        if (items_.is_closed()) return false;
        std::erase_if(*waiting, [&](const Item& held) { return kind_of(held) == kind; });
        waiting->push_back(std::move(item));
        return true;
      }
    } else {
      for (Item& held : *waiting) {
        if (!items_.send(std::move(held))) return false;
      }
      waiting->clear();
    }
    return items_.send(std::move(item));
  }
  // Whether the receiver has gone.
  [[nodiscard]] bool is_closed() const { return items_.is_closed(); }
  // Ends the queue from this end: the receiver still takes what is left.
  void close() const { items_.close(); }
  // What the queue itself holds (not what waits beside it).
  [[nodiscard]] ChannelGauge gauge() const { return items_.gauge(); }

 private:
  bool full(const Held& held) const {
    return held.items > 0 && (held.items >= shared_->bound.items || held.bytes >= shared_->bound.bytes);
  }

  Sender<Item> items_;
  std::shared_ptr<detail::NoticeQueueShared<Item>> shared_;
};

// The receiving stage's end.
template <class Item, NoticeKindOf<Item> kind_of>
class NoticeQueueReceiver {
 public:
  NoticeQueueReceiver(Receiver<Item> items, std::shared_ptr<detail::NoticeQueueShared<Item>> shared)
      : items_(std::move(items)), shared_(std::move(shared)) {}
  // The end of a plain channel, beside which nothing ever waits.
  explicit NoticeQueueReceiver(Receiver<Item> items)
      : NoticeQueueReceiver(std::move(items), std::make_shared<detail::NoticeQueueShared<Item>>(Held{})) {}

  // The next item without waiting; none while nothing waits.
  std::optional<Item> try_next() {
    auto waiting = shared_->waiting.lock();
    if (auto item = items_.try_recv()) return std::move(*item);
    if (waiting->empty()) return std::nullopt;
    Item first = std::move(waiting->front());
    waiting->erase(waiting->begin());
    return first;
  }
  // The next item without waiting: Empty while nothing waits, Closed once
  // the sender has let go of its end and nothing is left.
  std::expected<Item, RecvError> try_recv() {
    auto waiting = shared_->waiting.lock();
    auto item = items_.try_recv();
    if (item || waiting->empty()) return item;
    Item first = std::move(waiting->front());
    waiting->erase(waiting->begin());
    return first;
  }
  // The next item, waiting for it; Closed once the sender has let go of its
  // end and nothing is left.
  std::expected<Item, RecvError> recv() {
    return take_or_wait([&] { return items_.recv(); });
  }
  // As recv, up to the deadline.
  std::expected<Item, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    return take_or_wait([&] { return items_.recv_until(deadline); });
  }

 private:
  template <class Wait>
  std::expected<Item, RecvError> take_or_wait(Wait wait) {
    if (auto item = try_next()) return std::move(*item);
    // Notices wait beside the queue only while something is queued or waits
    // beside it already: once both are empty the next item comes through the
    // queue, and this wait misses none.
    auto item = wait();
    if (item || item.error() != RecvError::Closed) return item;
    if (auto last = try_next()) return std::move(*last);
    return item;
  }

  Receiver<Item> items_;
  std::shared_ptr<detail::NoticeQueueShared<Item>> shared_;
};

// Notices past `bound` (its items or its bytes, as `measure` counts them)
// wait beside the queue.
template <class Item, NoticeKindOf<Item> kind_of>
std::pair<NoticeQueueSender<Item, kind_of>, NoticeQueueReceiver<Item, kind_of>> make_notice_queue(
    Held bound, std::uint64_t (*measure)(const Item&) = nullptr) {
  auto [sender, receiver] = make_channel<Item>(measure);
  auto shared = std::make_shared<detail::NoticeQueueShared<Item>>(bound);
  return {NoticeQueueSender<Item, kind_of>(std::move(sender), shared),
          NoticeQueueReceiver<Item, kind_of>(std::move(receiver), shared)};
}

}  // namespace pavrel
