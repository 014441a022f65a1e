#include "pavrel/base/clock.hpp"

#include <gtest/gtest.h>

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
