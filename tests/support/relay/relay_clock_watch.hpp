#pragma once
// What the relay client's thread tells a test about its waits on a manual
// clock: each delay it chose and the deadline of every wait it set, so that
// the test moves the clock only once the thread waits. Header only.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/relay/relay_client.hpp"

namespace pavrel::testing {

class RelayClockWatch {
 public:
  static constexpr auto kWithin = std::chrono::seconds(20);

  // Options for a relay client whose waits are on `clock` and reported
  // here; `random` is the jitter's byte.
  RelayClientTestOptions options(std::shared_ptr<const Clock> clock, std::uint8_t random) {
    RelayClientTestOptions made;
    made.clock = std::move(clock);
    made.random = [random] { return random; };
    made.on_delay = [this](std::chrono::nanoseconds delay) {
      {
        std::lock_guard held(mutex_);
        delays_.push_back(delay);
      }
      changed_.notify_all();
    };
    made.on_clock_wait = [this](Clock::Instant deadline) {
      {
        std::lock_guard held(mutex_);
        deadlines_.push_back(deadline);
      }
      changed_.notify_all();
    };
    return made;
  }

  // Forgets what an earlier client reported.
  void clear() {
    std::lock_guard held(mutex_);
    delays_.clear();
    deadlines_.clear();
  }

  // Waits until `count` waits end at `at_least` or later.
  bool wait_for_deadlines(Clock::Instant at_least, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWithin, [&] {
      return static_cast<std::size_t>(std::count_if(deadlines_.begin(), deadlines_.end(),
                                                     [&](Clock::Instant d) { return d >= at_least; })) >= count;
    });
  }

  // The delay of that index once chosen; none after kWithin.
  std::optional<std::chrono::nanoseconds> wait_for_delay(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWithin, [&] { return delays_.size() > index; })) return std::nullopt;
    return delays_[index];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::nanoseconds> delays_;
  std::vector<Clock::Instant> deadlines_;
};

}  // namespace pavrel::testing
