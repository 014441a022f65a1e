// The completions' wait looks at the clock again at least every 50 ms, so
// that a clock the tests move by hand, which wakes nobody, still ends it.

#include "pavrel/windows/register_completions.hpp"

#include <algorithm>
#include <utility>

namespace pavrel::win {

RegisterCompletions::RegisterCompletions(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

void RegisterCompletions::add() {
  {
    auto count = count_.lock();
    ++count->value;
  }
  changed_.notify_all();
}

std::uint32_t RegisterCompletions::count() { return count_.lock()->value; }

bool RegisterCompletions::wait_for(std::uint32_t wanted) { return wait_until(wanted, clock_->now() + kWithdrawWait); }

bool RegisterCompletions::wait_until(std::uint32_t wanted, Clock::Instant deadline) {
  // Told to the clock, so that a test moves its own clock once the wait is
  // set, however often the wait reads it.
  clock_->note_deadline(deadline);
  auto count = count_.lock();
  while (count->value < wanted) {
    const Clock::Instant now = clock_->now();
    if (now >= deadline) return false;
    // The clock may be one that tests move by hand, which wakes nobody, so
    // the wait looks at it again at least every 50 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    changed_.wait_for(count.native(), std::min(left, std::chrono::milliseconds(50)));
  }
  return true;
}

}  // namespace pavrel::win
