#pragma once
// Opening something that another program may hold for a moment (the
// clipboard): try at once, then every 10 ms until a deadline.

#include <chrono>
#include <functional>

#include "pavrel/base/clock.hpp"

namespace pavrel::win {

inline constexpr std::chrono::milliseconds kOpenRetryInterval{10};

// Calls `attempt` until it succeeds or the deadline (now + `within`) has
// passed, sleeping `kOpenRetryInterval` between attempts through `sleep`.
// The first attempt is always made, even with no time; none is made after
// the deadline. The clock and the sleep are injected so the schedule can be
// checked without waiting.
bool open_with_retry(const Clock& clock, std::chrono::nanoseconds within, const std::function<bool()>& attempt,
                     const std::function<void(std::chrono::nanoseconds)>& sleep);

// The same with the real clock and a real sleep.
bool open_with_retry(std::chrono::nanoseconds within, const std::function<bool()>& attempt);

}  // namespace pavrel::win
