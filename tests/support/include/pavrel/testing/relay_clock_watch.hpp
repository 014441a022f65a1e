#pragma once
// The relay client's waits as its manual clock sees them: every deadline
// the client sets is noted on the clock, so that a test moves the clock
// only once the thread waits, and sees which delay it chose. Header only.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/relay/relay_client.hpp"

namespace pavrel::testing {

class RelayClockWatch {
 public:
  static constexpr auto kWithin = std::chrono::seconds(20);

  // Options for a relay client whose waits are on `clock`; `random` is the
  // jitter's byte. Deadlines noted on the clock before this are forgotten.
  RelayClientTestOptions options(std::shared_ptr<ManualClock> clock, std::uint8_t random) {
    clock_ = std::move(clock);
    clear();
    RelayClientTestOptions made;
    made.clock = clock_;
    made.random = [random] { return random; };
    return made;
  }

  // Forgets the deadlines an earlier client set.
  void clear() { seen_ = clock_ ? clock_->noted_deadlines().size() : 0; }

  // Waits until `count` waits end at `at_least` or later.
  bool wait_for_deadlines(Clock::Instant at_least, std::size_t count) const {
    return clock_->wait_for_noted(
        [&](const std::vector<Clock::Instant>& noted) {
          return static_cast<std::size_t>(std::count_if(noted.begin() + static_cast<std::ptrdiff_t>(seen_),
                                                         noted.end(),
                                                         [&](Clock::Instant d) { return d >= at_least; })) >= count;
        },
        kWithin);
  }

  // Waits until the client has set a wait that ends `delay` from the
  // clock's time now: the delay it chose, jitter included. False after
  // kWithin without one.
  bool wait_for_delay(std::chrono::nanoseconds delay) const {
    const Clock::Instant at = clock_->now() + delay;
    return clock_->wait_for_noted(
        [&](const std::vector<Clock::Instant>& noted) {
          return std::find(noted.begin() + static_cast<std::ptrdiff_t>(seen_), noted.end(), at) != noted.end();
        },
        kWithin);
  }

 private:
  std::shared_ptr<ManualClock> clock_;
  std::size_t seen_ = 0;
};

}  // namespace pavrel::testing
