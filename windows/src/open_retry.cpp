#include "pavrel/windows/open_retry.hpp"

#include <thread>

namespace pavrel::win {

bool open_with_retry(const Clock& clock, std::chrono::nanoseconds within, const std::function<bool()>& attempt,
                     const std::function<void(std::chrono::nanoseconds)>& sleep) {
  const Clock::Instant deadline = clock.now() + within;
  for (;;) {
    if (attempt()) return true;
    if (clock.now() >= deadline) return false;
    sleep(kOpenRetryInterval);
    // A sleep may overrun; an attempt past the deadline would hold the
    // caller longer than it asked for.
    if (clock.now() > deadline) return false;
  }
}

bool open_with_retry(std::chrono::nanoseconds within, const std::function<bool()>& attempt) {
  return open_with_retry(*system_clock(), within, attempt,
                         [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); });
}

}  // namespace pavrel::win
