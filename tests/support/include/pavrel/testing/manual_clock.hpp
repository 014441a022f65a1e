#pragma once
// The clock of tests: it moves only when a test moves it, and it lets a test
// see what the code under test waits for (its waits asleep, its reads, the
// deadlines it set), so that a test waits for the event it needs and never
// for a length of time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel {

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_seconds = 1'700'000'000) : unix_(unix_seconds) {}
  // Counts as one read of the clock (see reads).
  [[nodiscard]] Instant now() const override {
    ++*reads_.lock();
    reads_changed_.notify_all();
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
  // Returns once at least n waits are asleep on this clock. A wait that
  // never comes ends the test program with what it waited for, after a
  // minute of real time, instead of holding it until its runner's limit.
  void wait_for_waiters(std::size_t n) const {
    if (wait_for_waiters(n, std::chrono::minutes(1))) return;
    std::fprintf(stderr, "ManualClock: gave up after a minute waiting for %zu waits asleep on the clock (%zu are)\n", n,
                 waiting());
    std::abort();
  }
  // The same, giving up once `within` of real time has passed: true once
  // at least n waits are asleep.
  [[nodiscard]] bool wait_for_waiters(std::size_t n, std::chrono::nanoseconds within) const {
    auto held = waiters_.lock();
    return waiters_changed_.wait_for(held.native(), within, [&] { return held->size() >= n; });
  }

  // How many times `now` has been asked. A loop that looks at the clock
  // after each read that ran out lets a test wait for such a read to have
  // happened, instead of waiting out the read's time-out itself.
  [[nodiscard]] std::uint64_t reads() const { return *reads_.lock(); }
  // Returns once `now` has been asked at least `total` times in all. Reads
  // that never come end the test program with what it waited for, after a
  // minute of real time, as a wait for waits asleep does.
  void wait_for_reads(std::uint64_t total) const {
    auto held = reads_.lock();
    if (reads_changed_.wait_for(held.native(), std::chrono::minutes(1), [&] { return *held >= total; })) return;
    std::fprintf(stderr, "ManualClock: gave up after a minute waiting for %llu reads of the clock (%llu were made)\n",
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(*held));
    std::abort();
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
  // Its own lock, under which nothing else is taken, so that `now` may count
  // a read from under any lock of its caller.
  mutable Guarded<std::uint64_t> reads_{"clock reads", std::uint64_t{0}};
  mutable std::condition_variable reads_changed_;
  // Its own lock, taken with no other held, so that a part may note a
  // deadline from under its own lock.
  mutable Guarded<std::vector<Instant>> noted_{"clock deadlines"};
  mutable std::condition_variable noted_changed_;
};

}  // namespace pavrel
