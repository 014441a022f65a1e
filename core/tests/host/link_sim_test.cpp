// The flow control over a modelled bottleneck: the queue it builds stays
// within its own in-flight limit, the rate stays in its range, and a halved
// capacity brings the rate down at the second congested period.

#include <gtest/gtest.h>

#include "pavrel/testing/link_sim.hpp"

namespace pavrel::link_sim_test {
namespace {

TEST(LinkSim, QueueAndRateStayInBounds) {
  struct Case {
    double capacity;
    std::uint64_t delay;
    double ack_loss;
  };
  for (const auto& c : std::vector<Case>{{8'000'000, 10'000, 0}, {2'000'000, 40'000, 0}, {30'000'000, 500, 0},
                                         {8'000'000, 20'000, 0.2}}) {
    SCOPED_TRACE(std::to_string(c.capacity) + " bit/s, " + std::to_string(c.delay) + " µs");
    testing::LinkConfig config;
    config.capacity_bits = c.capacity;
    config.one_way_delay = c.delay;
    config.ack_loss = c.ack_loss;
    config.duration = 20'000'000;
    const auto result = testing::simulate_link(config);
    EXPECT_EQ(result.worst_queue_over_bound, 0u);
    EXPECT_GE(result.lowest_rate, 500'000u);
    EXPECT_LE(result.highest_rate, result.ceiling);
    EXPECT_GT(result.pictures_per_second, 0);
  }
}

TEST(LinkSim, AHalvedCapacityLowersTheRateAtTheSecondCongestedPeriod) {
  testing::LinkConfig config;
  config.capacity_bits = 8'000'000;
  config.step_at = 15'000'000;
  config.step_capacity_bits = 4'000'000;
  config.duration = 30'000'000;
  const auto result = testing::simulate_link(config);
  std::optional<testing::RateChange> first_fall;
  std::uint32_t before = 0;
  for (const auto& change : result.rates) {
    if (change.at >= *config.step_at && change.bit_rate < before) {
      first_fall = change;
      break;
    }
    before = change.bit_rate;
  }
  ASSERT_TRUE(first_fall.has_value());
  EXPECT_EQ(first_fall->congested_periods, 2u);
  EXPECT_LE(first_fall->at - *config.step_at, 10'000'000u);
  EXPECT_EQ(result.worst_queue_over_bound, 0u);
}

TEST(LinkSim, PercentileTakesTheNearestRank) {
  EXPECT_EQ(testing::percentile({}, 50), 0);
  EXPECT_EQ(testing::percentile({3, 1, 2}, 50), 2);
  EXPECT_EQ(testing::percentile({1, 2, 3, 4}, 99), 4);
  EXPECT_EQ(testing::percentile({5}, 0), 5);
}

}  // namespace
}  // namespace pavrel::link_sim_test
