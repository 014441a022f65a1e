#include "pavrel/testing/patience.hpp"

#include <thread>

namespace pavrel::testing {

::testing::AssertionResult eventually(const std::function<bool()>& done, std::string_view what,
                                      std::chrono::nanoseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) {
      return ::testing::AssertionFailure() << "gave up waiting for " << what;
    }
    std::this_thread::yield();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pavrel::testing
