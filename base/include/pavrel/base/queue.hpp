#pragma once
// The one queue between threads: unbounded, many senders, one receiver.
// Closing is seen from both ends: the receiver learns it once every sender
// is gone (or one called close) and the queue is drained; senders learn it
// once the receiver is gone or called close, and their sends then fail.
//
// A queue never blocks its senders. It counts what it holds (its items and,
// when made with a measure, their bytes), so that a part that must not let
// it grow without end can look at its gauge, stop adding what it controls
// while the queue holds more than it should, and be told once it has room
// again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "pavrel/base/clock.hpp"

namespace pavrel {

enum class RecvError {
  Empty,     // try_recv only: nothing queued right now
  TimedOut,  // the deadline passed with nothing queued
  Closed,    // nothing queued and nothing more will come
};

// What a queue holds: its items and, on a queue made with a measure, their
// bytes.
struct Held {
  std::size_t items = 0;
  std::uint64_t bytes = 0;
  bool operator==(const Held&) const = default;
};

// Whether `held` is within `bound`: neither count above the bound's.
constexpr bool held_within(const Held& held, const Held& bound) {
  return held.items <= bound.items && held.bytes <= bound.bytes;
}

namespace detail {

// What a queue's ends and its gauges share, whatever it carries.
struct ChannelCounts {
  std::mutex mutex;
  std::condition_variable ready;
  std::size_t senders = 0;
  bool closed = false;  // by either end
  bool receiver_alive = true;
  Held held;
  Held most;  // the most it ever held
  // Told once the queue holds no more than `room`, or has ended.
  std::optional<Held> room;
  std::function<void()> on_room;

  [[nodiscard]] bool over() const { return closed || !receiver_alive; }
  void add(std::uint64_t bytes) {
    ++held.items;
    held.bytes += bytes;
    if (held.items > most.items) most.items = held.items;
    if (held.bytes > most.bytes) most.bytes = held.bytes;
  }
  // The notice that is due now, taken out to be called once the lock is
  // released.
  std::function<void()> due_notice() {
    if (!room || !(over() || held_within(held, *room))) return {};
    room.reset();
    return std::exchange(on_room, {});
  }
};

// Gives a notice that came due. It runs inside a receive, a close or the
// receiver's end (a destructor), none of which may throw on its caller's
// behalf: a notice that throws (one that found no memory to tell its
// owner) is taken as given, and an owner that must not miss its room looks
// at the gauge on its own as well.
inline void give_notice(const std::function<void()>& notice) noexcept {
  if (!notice) return;
  try {
    notice();
  } catch (...) {
  }
}

template <class T>
struct ChannelState : ChannelCounts {
  std::deque<T> queue;
  std::uint64_t (*measure)(const T&) = nullptr;  // none: no bytes counted

  [[nodiscard]] std::uint64_t bytes_of(const T& value) const { return measure != nullptr ? measure(value) : 0; }
};

}  // namespace detail

// A look at what a queue holds, for a part that bounds what it adds; it is
// neither end, and the queue ends as though it were not there.
class ChannelGauge {
 public:
  [[nodiscard]] Held held() const {
    std::lock_guard lock(counts_->mutex);
    return counts_->held;
  }
  [[nodiscard]] Held most() const {
    std::lock_guard lock(counts_->mutex);
    return counts_->most;
  }
  // Calls `notice` once the queue holds no more than `room`, or has ended:
  // at once, on this thread, when it does already; otherwise on the thread
  // whose receive or close brings it there. A later call replaces a notice
  // not yet given. A notice that throws counts as given (give_notice).
  void notify_within(const Held& room, std::function<void()> notice) const {
    std::function<void()> due;
    std::function<void()> replaced;  // let go of outside the lock
    {
      std::lock_guard lock(counts_->mutex);
      counts_->room = room;
      replaced = std::exchange(counts_->on_room, std::move(notice));
      due = counts_->due_notice();
    }
    detail::give_notice(due);
  }

 private:
  template <class T>
  friend class Sender;
  explicit ChannelGauge(std::shared_ptr<detail::ChannelCounts> counts) : counts_(std::move(counts)) {}
  std::shared_ptr<detail::ChannelCounts> counts_;
};

template <class T>
class Sender;
template <class T>
class Receiver;

// A channel that counts its items; with a measure, their bytes too (the
// measure is called on each value as it comes in and as it goes out, and
// must give the same both times).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::uint64_t (*measure)(const T&) = nullptr);

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the channel is closed; the value is then dropped.
  bool send(T value) const { return push(std::move(value), false); }
  // The same, ahead of everything queued: a notice that makes what is
  // queued moot overtakes it.
  bool send_first(T value) const { return push(std::move(value), true); }

  // Ends the channel for every sender; what is queued can still be received.
  void close() const {
    std::function<void()> due;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      due = state_->due_notice();
    }
    state_->ready.notify_all();
    detail::give_notice(due);
  }

  // Whether the receiving end has closed or gone (or a sender closed): a
  // sender that takes this for the peer's end stops feeding it.
  [[nodiscard]] bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->over();
  }

  [[nodiscard]] ChannelGauge gauge() const { return ChannelGauge(state_); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::uint64_t (*measure)(const U&));
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  bool push(T value, bool first) const {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->over()) return false;
      const std::uint64_t bytes = state_->bytes_of(value);
      // Counted only once it is queued: a push that finds no memory leaves
      // the counts as they were, and the item is not there to count.
      if (first) {
        state_->queue.push_front(std::move(value));
      } else {
        state_->queue.push_back(std::move(value));
      }
      state_->add(bytes);
    }
    state_->ready.notify_one();
    return true;
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Blocks until a value comes or the channel is closed and drained.
  std::expected<T, RecvError> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || ended(); });
    return take(lock);
  }

  std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait_until(lock, deadline, [&] { return !state_->queue.empty() || ended(); })) {
      return std::unexpected(RecvError::TimedOut);
    }
    return take(lock);
  }

  // The same, with the deadline on the given clock: a clock moved by hand
  // wakes the wait when it reaches the deadline.
  std::expected<T, RecvError> recv_until(const Clock& clock, Clock::Instant deadline) {
    std::unique_lock lock(state_->mutex);
    if (!clock.wait_until(lock, state_->ready, deadline, [&] { return !state_->queue.empty() || ended(); })) {
      return std::unexpected(RecvError::TimedOut);
    }
    return take(lock);
  }

  std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty() && !ended()) return std::unexpected(RecvError::Empty);
    return take(lock);
  }

  // Senders see the channel closed; queued values stay receivable.
  void close() {
    std::function<void()> due;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      due = state_->due_notice();
    }
    detail::give_notice(due);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::uint64_t (*measure)(const U&));
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  bool ended() const { return state_->closed || state_->senders == 0; }
  std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::unexpected(RecvError::Closed);
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    --state_->held.items;
    state_->held.bytes -= state_->bytes_of(value);
    if (auto due = state_->due_notice()) {
      lock.unlock();
      detail::give_notice(due);
    }
    return value;
  }
  void release() {
    if (!state_) return;
    std::function<void()> due;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
      state_->held = Held{};
      due = state_->due_notice();
    }
    detail::give_notice(due);
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::uint64_t (*measure)(const T&)) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->measure = measure;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace pavrel
