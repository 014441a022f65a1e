#include "pavrel/base/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pavrel/base/queue.hpp"

namespace pavrel {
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

}  // namespace
}  // namespace pavrel

namespace pavrel {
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
}  // namespace pavrel
