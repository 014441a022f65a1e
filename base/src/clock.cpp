#include "pavrel/base/clock.hpp"

namespace pavrel {

std::uint64_t unix_seconds_of(std::chrono::system_clock::duration since_epoch) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t SystemClock::unix_seconds() const {
  return unix_seconds_of(std::chrono::system_clock::now().time_since_epoch());
}

bool Clock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, Instant deadline,
                       const std::function<bool()>& done) const {
  return ready.wait_until(lock, deadline, done);
}

std::shared_ptr<const Clock> system_clock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace pavrel
