#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/open_retry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pavrel::win::open_retry_test {
namespace {

using std::chrono::milliseconds;

TEST(OpenWithRetry, TriesAtOnceThenEveryTenMillisecondsUntilTheDeadline) {
  const struct {
    const char* name;
    milliseconds within;
    int succeeds_on;      // attempt number that succeeds; 0: none does
    milliseconds sleeps;  // how long each sleep really takes
    bool opened;
    std::vector<int> attempts_at_ms;
  } cases[] = {
      {"no time: one attempt", milliseconds(0), 0, milliseconds(10), false, {0}},
      {"no time, free", milliseconds(0), 1, milliseconds(10), true, {0}},
      {"held throughout 100 ms", milliseconds(100), 0, milliseconds(10), false,
       {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"let go before the third attempt", milliseconds(250), 3, milliseconds(10), true, {0, 10, 20}},
      {"deadline between attempts", milliseconds(25), 0, milliseconds(10), false, {0, 10, 20}},
      {"sleeps that overrun", milliseconds(100), 0, milliseconds(15), false, {0, 15, 30, 45, 60, 75, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    const auto start = clock.now();
    std::vector<int> attempts;
    std::vector<std::chrono::nanoseconds> asked;
    const bool opened = open_with_retry(
        clock, c.within,
        [&] {
          attempts.push_back(static_cast<int>(
              std::chrono::duration_cast<milliseconds>(clock.now() - start).count()));
          return static_cast<int>(attempts.size()) == c.succeeds_on;
        },
        [&](std::chrono::nanoseconds pause) {
          asked.push_back(pause);
          clock.advance(c.sleeps);
        });
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(attempts, c.attempts_at_ms);
    for (const auto pause : asked) EXPECT_EQ(pause, kOpenRetryInterval);
  }
}

TEST(OpenWithRetry, RealClockReturnsOnTheFirstSuccess) {
  int calls = 0;
  EXPECT_TRUE(open_with_retry(milliseconds(0), [&] { return ++calls == 1; }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(open_with_retry(milliseconds(0), [&] { return ++calls < 0; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace pavrel::win::open_retry_test
