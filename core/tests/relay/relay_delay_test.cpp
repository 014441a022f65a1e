#include "pavrel/core/relay/relay_delay.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pavrel::relay_delay_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

WaitOutcome lasted(nanoseconds time) { return WaitOutcome{WaitOutcome::Lasted{time}}; }

struct DelayCase {
  const char* name;
  WaitOutcome outcome;
  nanoseconds previous;
  nanoseconds expected;
};

TEST(RelayDelay, FollowsTheOutcomeOfTheAttempt) {
  const std::vector<DelayCase> cases = {
      {"no connection from a fresh start", lasted(nanoseconds(0)), seconds(2), seconds(4)},
      {"no connection doubles", lasted(nanoseconds(0)), seconds(16), seconds(32)},
      {"doubling stops at 120 s", lasted(nanoseconds(0)), seconds(64), seconds(120)},
      {"stays at 120 s", lasted(nanoseconds(0)), seconds(120), seconds(120)},
      {"after 300 s a quick failure waits 120 s", lasted(nanoseconds(0)), seconds(300), seconds(120)},
      {"59.9 s lasted is short-lived", lasted(milliseconds(59'900)), seconds(8), seconds(16)},
      {"59.999999999 s lasted is short-lived", lasted(seconds(60) - nanoseconds(1)), seconds(2), seconds(4)},
      {"60 s lasted retries after 2 s", lasted(seconds(60)), seconds(120), seconds(2)},
      {"ten minutes lasted retries after 2 s", lasted(seconds(600)), seconds(64), seconds(2)},
      {"close code 4000 waits 300 s", WaitOutcome{WaitOutcome::Closed4000{}}, seconds(2), seconds(300)},
      {"close code 4005 waits 2 s", WaitOutcome{WaitOutcome::Closed4005{}}, seconds(120), seconds(2)},
      {"close code 4005 after 300 s", WaitOutcome{WaitOutcome::Closed4005{}}, seconds(300), seconds(2)},
      {"ticket refused waits 300 s", WaitOutcome{WaitOutcome::TicketRefused{}}, seconds(4), seconds(300)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_relay_delay(c.outcome, c.previous), c.expected) << c.name;
  }
}

TEST(RelayDelay, QuickFailuresFromAFreshStartBackOff) {
  nanoseconds previous = kFirstRelayDelay;
  std::vector<nanoseconds> series;
  for (int i = 0; i < 8; ++i) {
    previous = next_relay_delay(lasted(nanoseconds(0)), previous);
    series.push_back(previous);
  }
  const std::vector<nanoseconds> expected = {seconds(4),  seconds(8),   seconds(16),  seconds(32),
                                             seconds(64), seconds(120), seconds(120), seconds(120)};
  EXPECT_EQ(series, expected);
}

TEST(RelayDelay, AFailureRightAfterALongConnectionWaitsFourSeconds) {
  const nanoseconds after_long = next_relay_delay(lasted(seconds(600)), seconds(120));
  EXPECT_EQ(after_long, seconds(2));
  EXPECT_EQ(next_relay_delay(lasted(nanoseconds(0)), after_long), seconds(4));
}

struct JitterCase {
  nanoseconds delay;
  std::uint8_t r;
  nanoseconds expected;
};

TEST(RelayDelay, JitterIsAFractionOfTheDelayInWholeNanoseconds) {
  const std::vector<JitterCase> cases = {
      {seconds(4), 0, nanoseconds(0)},
      {seconds(120), 0, nanoseconds(0)},
      {seconds(2), 255, nanoseconds(498'046'875)},
      {seconds(4), 255, nanoseconds(996'093'750)},
      {seconds(300), 255, nanoseconds(74'707'031'250)},
      {seconds(4), 128, seconds(0) + milliseconds(500)},
      // 3 ns × 255 / 1024 = 0.747 ns rounds up to 1 ns; × 1 / 1024 rounds to 0.
      {nanoseconds(3), 255, nanoseconds(1)},
      {nanoseconds(3), 1, nanoseconds(0)},
      {nanoseconds(0), 255, nanoseconds(0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jitter_for(c.delay, c.r), c.expected) << c.delay.count() << " ns, r = " << int(c.r);
  }
}

TEST(RelayDelay, PickJitterTakesItsByteFromTheGivenSource) {
  EXPECT_EQ(pick_jitter(seconds(4), [] { return std::uint8_t{255}; }), nanoseconds(996'093'750));
  // The system source stays under a quarter of the delay.
  for (int i = 0; i < 64; ++i) {
    const nanoseconds jitter = pick_jitter(seconds(1024), system_random_byte);
    EXPECT_GE(jitter, nanoseconds(0));
    EXPECT_LE(jitter, seconds(255));
  }
}

}  // namespace
}  // namespace pavrel::relay_delay_test
