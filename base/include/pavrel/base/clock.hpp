#pragma once
// Time read through an interface, so that behaviour that depends on it
// (time-outs, flow control, the account flow) can be tested fast and exact.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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

}  // namespace pavrel
