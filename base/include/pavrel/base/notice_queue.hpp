#pragma once
// A queue between threads that keeps its bound whatever sends into it, for
// items of which a peer can send more than the receiver takes: past its
// bound, an item of which only the newest matters (a state answer, a
// notice, a re-request) waits beside the queue instead, replacing the one
// with its key, and the receiver takes it after everything queued before
// it. Any other item first moves those waiting into the queue, so that it
// still comes after them. A sender that keeps sending such items faster
// than the receiver takes them makes the queue hold no more than the bound
// and one item per key; the keys are the sender's to bound (one per kind
// and open stream, say, with one slot shared by everything else).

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

// Which waiting item a newer one replaces: the one of the same kind about
// the same thing (a stream, a portal; 0 where the kind alone counts).
struct NoticeKey {
  std::size_t kind = 0;
  std::uint64_t about = 0;
  bool operator==(const NoticeKey&) const = default;
};

// The key of an item of which only the newest matters; none for every
// other item.
template <class Item>
using NoticeKeyOf = std::optional<NoticeKey> (*)(const Item&);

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

template <class Item, NoticeKeyOf<Item> key_of>
class NoticeQueueReceiver;

// The sending end; copies share the queue.
template <class Item, NoticeKeyOf<Item> key_of>
class NoticeQueueSender {
 public:
  NoticeQueueSender(Sender<Item> items, std::shared_ptr<detail::NoticeQueueShared<Item>> shared)
      : items_(std::move(items)), shared_(std::move(shared)) {}

  // False once the receiver has gone; the item is then dropped.
  bool send(Item item) const {
    auto waiting = shared_->waiting.lock();
    if (const auto key = key_of(item)) {
      // Only beside a queue that holds something: a receiver waiting on an
      // empty queue is then woken by what it holds, and misses nothing.
      if (!waiting->empty() || full(items_.gauge().held())) {
        if (items_.is_closed()) return false;
        std::erase_if(*waiting, [&](const Item& held) { return key_of(held) == key; });
        waiting->push_back(std::move(item));
        return true;
      }
    } else {
      if (!flush(*waiting)) return false;
    }
    return items_.send(std::move(item));
  }
  // Ahead of everything queued and waiting: an item that makes what is
  // queued moot (a close) overtakes it.
  bool send_first(Item item) const {
    auto waiting = shared_->waiting.lock();
    if (!flush(*waiting)) return false;
    return items_.send_first(std::move(item));
  }
  // Whether the receiver has gone.
  [[nodiscard]] bool is_closed() const { return items_.is_closed(); }
  // Ends the queue from this end: the receiver still takes what is left.
  void close() const { items_.close(); }
  // What the queue itself holds (not what waits beside it).
  [[nodiscard]] ChannelGauge gauge() const { return items_.gauge(); }
  // The bound past which items with a key wait beside the queue.
  [[nodiscard]] const Held& bound() const { return shared_->bound; }

 private:
  bool full(const Held& held) const {
    return held.items > 0 && (held.items >= shared_->bound.items || held.bytes >= shared_->bound.bytes);
  }
  // Moves what waits into the queue, in its order.
  bool flush(std::vector<Item>& waiting) const {
    for (Item& held : waiting) {
      if (!items_.send(std::move(held))) return false;
    }
    waiting.clear();
    return true;
  }

  Sender<Item> items_;
  std::shared_ptr<detail::NoticeQueueShared<Item>> shared_;
};

// The receiving end.
template <class Item, NoticeKeyOf<Item> key_of>
class NoticeQueueReceiver {
 public:
  NoticeQueueReceiver(Receiver<Item> items, std::shared_ptr<detail::NoticeQueueShared<Item>> shared)
      : items_(std::move(items)), shared_(std::move(shared)) {}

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
  // Senders see the queue closed; what is queued or waits stays receivable.
  void close() { items_.close(); }

 private:
  template <class Wait>
  std::expected<Item, RecvError> take_or_wait(Wait wait) {
    if (auto item = try_next()) return std::move(*item);
    // Items wait beside the queue only while something is queued or waits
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

// Items with a key past `bound` (its items or its bytes, as `measure` counts
// them) wait beside the queue.
template <class Item, NoticeKeyOf<Item> key_of>
std::pair<NoticeQueueSender<Item, key_of>, NoticeQueueReceiver<Item, key_of>> make_notice_queue(
    Held bound, std::uint64_t (*measure)(const Item&) = nullptr) {
  auto [sender, receiver] = make_channel<Item>(measure);
  auto shared = std::make_shared<detail::NoticeQueueShared<Item>>(bound);
  return {NoticeQueueSender<Item, key_of>(std::move(sender), shared),
          NoticeQueueReceiver<Item, key_of>(std::move(receiver), shared)};
}

}  // namespace pavrel
