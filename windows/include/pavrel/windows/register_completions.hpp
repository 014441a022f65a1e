#pragma once
// The count of an advertisement's registration and deregistration
// completions, which the DNS client calls on its own threads, and the
// bounded wait for them before an advertisement is let go.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel::win {

// The completions of one advertisement's registration and deregistration,
// which arrive on the DNS client's threads.
class RegisterCompletions {
 public:
  static constexpr std::chrono::seconds kWithdrawWait{2};

  explicit RegisterCompletions(std::shared_ptr<const Clock> clock = system_clock());
  void add();
  [[nodiscard]] std::uint32_t count();
  // Waits until `wanted` completions arrived, at most kWithdrawWait by the
  // clock; whether they did. When they did not, a late completion may still
  // come, so whatever it would touch must stay alive for good.
  bool wait_for(std::uint32_t wanted);
  // The same until a deadline on the clock.
  bool wait_until(std::uint32_t wanted, Clock::Instant deadline);

 private:
  struct Count {
    std::uint32_t value = 0;
  };
  const std::shared_ptr<const Clock> clock_;
  Guarded<Count> count_{"callbacks"};
  std::condition_variable changed_;
};

}  // namespace pavrel::win
