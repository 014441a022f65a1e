#include "pavrel/testing/platform_hold.hpp"

#include <utility>

#include "pavrel/testing/patience.hpp"

namespace pavrel::testing {

std::function<void(std::string_view)> PlatformHold::hook() {
  return [this](std::string_view operation) {
    if (operation != operation_) return;
    std::unique_lock held(mutex_);
    if (!std::exchange(armed_, false)) return;
    held_up_ = true;
    changed_.notify_all();
    changed_.wait(held, [&] { return let_go_; });
  };
}

::testing::AssertionResult PlatformHold::held_up() {
  std::unique_lock held(mutex_);
  if (changed_.wait_for(held, kPatience, [&] { return held_up_; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gave up waiting for a call of " << operation_ << " to be held up";
}

void PlatformHold::let_go() {
  {
    std::lock_guard held(mutex_);
    armed_ = false;
    let_go_ = true;
  }
  changed_.notify_all();
}

}  // namespace pavrel::testing
