#include "pavrel/testing/manual_clock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pavrel/base/queue.hpp"

namespace pavrel::clock_test {
namespace {

TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock clock(1000);
  const auto start = clock.now();
  EXPECT_EQ(clock.now(), start);
  clock.advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(clock.unix_seconds(), 1002u);
  EXPECT_GT(system_clock()->unix_seconds(), 1'700'000'000u);
}

// A wall clock set before 1970 gives 0 rather than a count wrapped to an
// enormous number; after 1970 the whole seconds, a part second dropped.
TEST(SystemClock, UnixSecondsNeverGoBelowZero) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    std::chrono::system_clock::duration since;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {seconds(0), 0},
      {milliseconds(999), 0},
      {seconds(1'700'000'000) + milliseconds(999), 1'700'000'000},
      {milliseconds(-1), 0},
      {seconds(-1), 0},
      {seconds(-86'400) * 365 * 30, 0},
      {std::chrono::system_clock::duration::min(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unix_seconds_of(c.since), c.expected) << c.since.count();
  }
}

}  // namespace
}  // namespace pavrel::clock_test

namespace pavrel::clock_test {
namespace {

// A wait with its deadline on a clock moved by hand ends when the clock gets
// there, whatever the real time, and still ends at once for a value.
TEST(ManualClock, DrivesWaitsOnChannels) {
  using namespace std::chrono_literals;
  ManualClock clock;
  auto [sender, receiver] = make_channel<int>();

  // Already past: nothing is waited for.
  EXPECT_EQ(receiver.recv_until(clock, clock.now()).error(), RecvError::TimedOut);

  // Moving short of the deadline keeps the wait; reaching it ends it.
  const auto deadline = clock.now() + 250ms;
  std::jthread waiter([&, &receiver = receiver] {
    auto got = receiver.recv_until(clock, deadline);
    EXPECT_EQ(got.error(), RecvError::TimedOut);
    EXPECT_GE(clock.now(), deadline);
  });
  clock.advance(100ms);
  clock.advance(150ms);
  waiter.join();

  // A value ends the wait without the clock moving.
  std::jthread sending([&, &sender = sender] { sender.send(7); });
  EXPECT_EQ(receiver.recv_until(clock, clock.now() + 1h), 7);
}

}  // namespace
}  // namespace pavrel::clock_test
