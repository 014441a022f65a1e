#pragma once
// Time read through an interface, so that behaviour that depends on it
// (time-outs, flow control, the account flow) can be tested fast and exact.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pavrel/base/guarded.hpp"

namespace pavrel {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // Monotonic time, for durations and deadlines.
  [[nodiscard]] virtual Instant now() const = 0;
  // Wall-clock time in whole seconds since 1970-01-01 UTC.
  [[nodiscard]] virtual std::uint64_t unix_seconds() const = 0;

  // Waits on `ready`, whose mutex `lock` holds, until `done()` holds or this
  // clock reaches the deadline; gives done(). A clock that is moved by hand
  // wakes the wait when it moves, so a deadline on it is met without any
  // real time passing.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, Instant deadline,
                          const std::function<bool()>& done) const;

  // A part that waits for its deadlines off this clock's own waits (timers
  // released onto an event loop, one thread asleep on the earliest) tells
  // the clock of each deadline once it is set, so that a clock moved by hand
  // knows every deadline waited for. The real clock needs none of it.
  virtual void note_deadline(Instant /*deadline*/) const {}
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] Instant now() const override { return std::chrono::steady_clock::now(); }
  [[nodiscard]] std::uint64_t unix_seconds() const override;
};

// Whole seconds from 1970-01-01 UTC to a wall-clock time given as its
// distance from then; a time before 1970 gives 0, as the log and the status
// count no time before it.
std::uint64_t unix_seconds_of(std::chrono::system_clock::duration since_epoch);

// The process-wide real clock.
std::shared_ptr<const Clock> system_clock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_seconds = 1'700'000'000) : unix_(unix_seconds) {}
  // Counts as one read of the clock (see reads).
  [[nodiscard]] Instant now() const override {
    reads_.fetch_add(1);
    reads_.notify_all();
    return Instant(std::chrono::nanoseconds(offset_.load()));
  }
  [[nodiscard]] std::uint64_t unix_seconds() const override {
    return unix_.load() + static_cast<std::uint64_t>(offset_.load() / 1'000'000'000);
  }
  // Moves the clock on and wakes every wait on it.
  void advance(std::chrono::nanoseconds by);

  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, Instant deadline,
                  const std::function<bool()>& done) const override;

  // How many waits are asleep on this clock now, so that a test moves it
  // only once the thread it drives has set its deadline.
  [[nodiscard]] std::size_t waiting() const { return waiters_.lock()->size(); }
  // Returns once at least n waits are asleep on this clock.
  void wait_for_waiters(std::size_t n) const {
    auto held = waiters_.lock();
    waiters_changed_.wait(held.native(), [&] { return held->size() >= n; });
  }

  // How many times `now` has been asked. A loop that looks at the clock
  // after each read that ran out lets a test wait for such a read to have
  // happened, instead of waiting out the read's time-out itself.
  [[nodiscard]] std::uint64_t reads() const { return reads_.load(); }
  // Returns once `now` has been asked at least `total` times in all.
  void wait_for_reads(std::uint64_t total) const {
    for (auto seen = reads_.load(); seen < total; seen = reads_.load()) reads_.wait(seen);
  }

  void note_deadline(Instant deadline) const override;
  // Every deadline noted on this clock so far, in the order they were set.
  [[nodiscard]] std::vector<Instant> noted_deadlines() const;
  // Returns true once `done` holds for the deadlines noted, or false once
  // `within` of real time has passed without it: a test that moves the
  // clock waits here until the deadline it moves to has been set.
  bool wait_for_noted(const std::function<bool(const std::vector<Instant>&)>& done,
                      std::chrono::nanoseconds within) const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* ready;
  };
  std::atomic<std::uint64_t> unix_;
  std::atomic<std::int64_t> offset_{0};
  // Taken by advance before any waiter's mutex; a waiter never holds its own
  // mutex while it takes this one. `now`, which a waiter asks under its own
  // mutex, counts its reads without it.
  mutable Guarded<std::vector<const Waiter*>> waiters_{"clock waiters"};
  mutable std::condition_variable waiters_changed_;
  mutable std::atomic<std::uint64_t> reads_{0};
  // Its own lock, taken with no other held, so that a part may note a
  // deadline from under its own lock.
  mutable Guarded<std::vector<Instant>> noted_{"clock deadlines"};
  mutable std::condition_variable noted_changed_;
};

}  // namespace pavrel
