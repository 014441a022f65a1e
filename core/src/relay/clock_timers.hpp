#pragma once
// Waits on the relay client's runtime for deadlines on the injectable clock:
// a timer used as a one-way latch, the deadlines one thread sleeps on and
// releases onto the runtime, and a wait for one of them. Only relay units
// include this (it carries Asio).

#include <utility>

#include <boost/asio.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel::relay {

namespace asio = boost::asio;

// A timer used as a one-way latch: released once, after which every wait on
// it, past or future, completes at once.
using Latch = asio::steady_timer;
std::shared_ptr<Latch> make_latch(const asio::any_io_executor& executor);
void release(Latch& latch);
asio::awaitable<void> wait_for(std::shared_ptr<Latch> latch);

// Deadlines on the injectable clock, each released onto the runtime when the
// clock reaches it. One thread sleeps on the clock for the earliest.
class ClockTimers {
 public:
  explicit ClockTimers(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}
  ClockTimers(const ClockTimers&) = delete;
  ClockTimers& operator=(const ClockTimers&) = delete;
  ~ClockTimers() { halt(); }

  void start(asio::any_io_executor executor);
  // Ends the thread: nothing is posted to the runtime after this returns.
  void halt();

  // Posts `fire` to the runtime once the clock reaches `deadline`, unless
  // removed first; the clock is told of the deadline.
  std::uint64_t add(Clock::Instant deadline, std::function<void()> fire);
  void remove(std::uint64_t id);

  [[nodiscard]] const Clock& clock() const { return *clock_; }

 private:
  struct Entry {
    Clock::Instant deadline;
    std::function<void()> fire;
  };
  void run();

  std::shared_ptr<const Clock> clock_;
  asio::any_io_executor executor_;
  std::thread thread_;
  struct State {
    std::map<std::uint64_t, Entry> entries;
    std::uint64_t next_id = 1;
    bool changed = false;
    bool halted = false;
  };
  Guarded<State> state_{"relay timers"};
  std::condition_variable ready_;
};

// A wait until a deadline on the clock; `also` runs on the runtime when the
// deadline is met, and releasing the latch early ends the wait too.
class ClockWait {
 public:
  ClockWait(ClockTimers& timers, const asio::any_io_executor& executor, Clock::Instant deadline,
            std::function<void()> also = {});
  ClockWait(const ClockWait&) = delete;
  ClockWait& operator=(const ClockWait&) = delete;
  ~ClockWait() { timers_.remove(id_); }

  [[nodiscard]] asio::awaitable<void> wait() const { return wait_for(latch_); }
  [[nodiscard]] const std::shared_ptr<Latch>& latch() const { return latch_; }

 private:
  ClockTimers& timers_;
  std::shared_ptr<Latch> latch_;
  std::uint64_t id_ = 0;
};

}  // namespace pavrel::relay
