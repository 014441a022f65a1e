// The wait for an advertisement's completions, on a clock the test moves.

#include "pavrel/windows/register_completions.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pavrel/testing/manual_clock.hpp"

namespace pavrel::win::register_completions_test {
namespace {

using namespace std::chrono_literals;

TEST(RegisterCompletionsTest, WaitsForTheCountOrTwoSeconds) {
  auto clock = std::make_shared<ManualClock>();
  RegisterCompletions completions(clock);
  completions.add();
  EXPECT_TRUE(completions.wait_for(1)) << "already there";

  std::thread late([&] { completions.add(); });
  EXPECT_TRUE(completions.wait_for(2)) << "a completion on another thread wakes the wait";
  late.join();

  bool arrived = true;
  const Clock::Instant deadline = clock->now() + RegisterCompletions::kWithdrawWait;
  std::thread waiter([&] { arrived = completions.wait_until(4, deadline); });
  clock->advance(1999ms);
  EXPECT_EQ(completions.count(), 2u);
  clock->advance(1ms);
  waiter.join();
  EXPECT_FALSE(arrived) << "without callbacks the wait ends at 2 s";
  completions.add();
  EXPECT_EQ(completions.count(), 3u) << "a late completion still finds it";
}

}  // namespace
}  // namespace pavrel::win::register_completions_test
