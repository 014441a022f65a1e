#include "pavrel/core/host/stream_flow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pavrel::stream_flow_test {
namespace {

TEST(StreamFlow, CeilingFollowsThePictureSize) {
  struct Case {
    std::uint32_t width, height, ceiling;
  };
  for (const auto& c : std::vector<Case>{{1280, 720, 5'529'600},
                                         {640, 360, 3'000'000},
                                         {3840, 2160, 40'000'000},
                                         {2, 2, 3'000'000},
                                         {65534, 65534, 40'000'000}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(bit_rate_ceiling(c.width, c.height), c.ceiling);
    const auto flow = StreamFlow::for_size(c.width, c.height);
    EXPECT_EQ(flow.bit_rate, c.ceiling);
    EXPECT_EQ(flow.max_bit_rate, c.ceiling);
  }
}

TEST(StreamFlow, ResizeLowersTheRateToTheNewCeilingButNeverRaisesIt) {
  auto flow = StreamFlow::for_size(1920, 1080);
  EXPECT_EQ(flow.max_bit_rate, 12'441'600u);
  flow.bit_rate = 10'000'000;
  flow.record_sent(1, 1000, 5);
  flow.resize(1280, 720);
  EXPECT_EQ(flow.bit_rate, 5'529'600u);
  EXPECT_EQ(flow.sent_frames.size(), 1u);  // the history stays
  flow.resize(1920, 1080);
  EXPECT_EQ(flow.max_bit_rate, 12'441'600u);
  EXPECT_EQ(flow.bit_rate, 5'529'600u);
}

TEST(StreamFlow, FloatConversionsSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::uint32_t u32;
    std::uint64_t u64;
  };
  for (const auto& c : std::vector<Case>{{nan, 0, 0},
                                         {-1.0, 0, 0},
                                         {-inf, 0, 0},
                                         {0.9, 0, 0},
                                         {1.9, 1, 1},
                                         {4'294'967'295.5, 4'294'967'295u, 4'294'967'295u},
                                         {5e9, 4'294'967'295u, 5'000'000'000u},
                                         {inf, 4'294'967'295u, std::numeric_limits<std::uint64_t>::max()},
                                         {1e30, 4'294'967'295u, std::numeric_limits<std::uint64_t>::max()}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(saturate_u32(c.value), c.u32);
    EXPECT_EQ(saturate_u64(c.value), c.u64);
  }
}

TEST(StreamFlow, PruningKeepsFramesExactlyTenSecondsOld) {
  std::deque<SentFrame> frames{{.pts = 1, .sent_at = 0}, {.pts = 2, .sent_at = 1}, {.pts = 3, .sent_at = 5}};
  prune_old_samples(frames, 10'000'001);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].pts, 2u);
  EXPECT_EQ(frames[1].pts, 3u);
}

// A flow with one sample of that rate, newest at `at`.
StreamFlow with_best_rate(double rate, FlowTime at) {
  auto flow = StreamFlow::for_size(1280, 720);
  flow.samples.push_back({at, rate});
  return flow;
}

TEST(StreamFlow, InFlightLimitIsAQuarterSecondOfTheBestRateAtLeast32000) {
  struct Case {
    double best;
    std::uint64_t limit;
  };
  for (const auto& c : std::vector<Case>{{100'000, 32'000},
                                         {400'000, 100'000},
                                         {0, 32'000},
                                         {std::numeric_limits<double>::quiet_NaN(), 32'000},
                                         {4'000'000, 1'000'000}}) {
    SCOPED_TRACE(c.best);
    EXPECT_EQ(with_best_rate(c.best, 1).in_flight_limit(), c.limit);
  }
  EXPECT_EQ(StreamFlow::for_size(1280, 720).in_flight_limit(), std::nullopt);
}

TEST(StreamFlow, BestRateIsAnchoredAtTheNewestSample) {
  auto flow = with_best_rate(4'000'000, 0);
  flow.samples.push_back({5'000'000, 400'000});
  EXPECT_EQ(flow.in_flight_limit(), 1'000'000u);  // exactly 5 s older: still counts
  flow.samples.push_back({5'000'001, 400'000});
  EXPECT_EQ(flow.in_flight_limit(), 100'000u);
}

TEST(StreamFlow, PicturesAreHeldAtTheLimitAndMarkCongestion) {
  struct Case {
    std::uint64_t in_flight;
    bool goes;
  };
  for (const auto& c : std::vector<Case>{{99'999, true}, {100'000, false}, {150'000, false}}) {
    SCOPED_TRACE(c.in_flight);
    auto flow = with_best_rate(400'000, 1);
    flow.record_sent(1, c.in_flight, 10);
    EXPECT_EQ(flow.may_send(20), c.goes);
    EXPECT_EQ(flow.held_back, !c.goes);
    EXPECT_EQ(flow.congested, !c.goes);
  }
}

TEST(StreamFlow, FramesOlderThanTenSecondsCountAsLost) {
  auto flow = with_best_rate(400'000, 1);
  flow.record_sent(1, 200'000, 0);
  EXPECT_FALSE(flow.may_send(10'000'000));
  EXPECT_TRUE(flow.may_send(10'000'001));
}

TEST(StreamFlow, WithoutAcknowledgementsOnePicturePerTenSecondsAtTheCeiling) {
  auto flow = StreamFlow::for_size(1280, 720);
  std::vector<FlowTime> sent;
  std::uint64_t pts = 0;
  for (FlowTime now = 0; now <= 35'000'000; now += 16'667) {
    (void)flow.update_rate(now);
    if (!flow.may_send(now)) continue;
    flow.record_sent(++pts, 20'000, now);
    sent.push_back(now);
  }
  ASSERT_EQ(sent.size(), 4u);
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_GT(sent[i] - sent[i - 1], 10'000'000u);
    EXPECT_LT(sent[i] - sent[i - 1], 10'020'000u);
  }
  EXPECT_EQ(flow.bit_rate, flow.max_bit_rate);
  EXPECT_EQ(flow.congested_periods, 0u);
}

TEST(StreamFlow, RateChangesOnlyAfterAWholePeriod) {
  auto flow = StreamFlow::for_size(1280, 720);
  flow.bit_rate = 500'000;
  EXPECT_FALSE(flow.update_rate(5'000'000));  // no period yet
  flow.period_start = 1'000;
  EXPECT_FALSE(flow.update_rate(1'000'999));
  EXPECT_TRUE(flow.update_rate(1'001'000));
  EXPECT_EQ(flow.bit_rate, 550'000u);
  EXPECT_EQ(flow.period_start, 1'001'000u);
  flow.bit_rate = flow.max_bit_rate;
  EXPECT_FALSE(flow.update_rate(2'001'000));  // at the ceiling: nothing to tell the encoder
  EXPECT_EQ(flow.bit_rate, flow.max_bit_rate);
}

TEST(StreamFlow, CongestedPeriodsLowerTheRateFromTheSecondOn) {
  // Each row is one period of exactly one second: congested or not, bytes
  // acknowledged in it, and the rate after it.
  struct Period {
    bool congested;
    std::uint64_t acknowledged;
    std::uint32_t rate_after;
  };
  auto flow = StreamFlow::for_size(3840, 2160);
  flow.bit_rate = 8'000'000;
  flow.period_start = 0;
  FlowTime now = 0;
  for (const auto& p : std::vector<Period>{{true, 500'000, 8'000'000},
                                           {true, 500'000, 4'000'000},
                                           {true, 0, 2'000'000},
                                           {true, 0, 1'000'000},
                                           {true, 0, 500'000},
                                           {true, 0, 500'000},
                                           {true, 10'000'000, 500'000},  // never rises while congested
                                           {false, 0, 550'000},
                                           {true, 0, 550'000},
                                           {true, 0, 500'000}}) {
    now += 1'000'000;
    flow.congested = p.congested;
    flow.acknowledged_in_period = p.acknowledged;
    (void)flow.update_rate(now);
    EXPECT_EQ(flow.bit_rate, p.rate_after) << "at " << now;
    EXPECT_FALSE(flow.congested);
    EXPECT_EQ(flow.acknowledged_in_period, 0u);
  }
}

TEST(StreamFlow, AcknowledgementCoversEverythingSentBefore) {
  auto flow = StreamFlow::for_size(1280, 720);
  for (std::uint64_t i = 1; i <= 5; ++i) flow.record_sent(i * 10, i * 1000, i * 1000);
  flow.record_ack(30, 20'000);
  EXPECT_EQ(flow.delivered, 6000u);
  EXPECT_EQ(flow.acknowledged_in_period, 6000u);
  ASSERT_EQ(flow.sent_frames.size(), 2u);
  EXPECT_EQ(flow.sent_frames.front().pts, 40u);
  EXPECT_EQ(flow.delivered_time, 20'000u);
  EXPECT_EQ(flow.first_sent_time, 3000u);
  ASSERT_EQ(flow.samples.size(), 1u);
  // 6000 bytes over now − first frame's delivered time (20,000 − 1,000 µs).
  EXPECT_DOUBLE_EQ(flow.samples[0].rate, 6000 / 0.019);

  const auto before = flow;
  for (std::uint64_t stale : {10u, 30u, 31u, 0u}) flow.record_ack(stale, 30'000);
  EXPECT_EQ(flow.delivered, before.delivered);
  EXPECT_EQ(flow.sent_frames, before.sent_frames);
  EXPECT_EQ(flow.samples.size(), 1u);
}

TEST(StreamFlow, SamplesOfAnIdleSenderCountOnlyWhenBetter) {
  struct Case {
    bool held_back;
    std::uint64_t bytes;
    bool sampled;
  };
  for (const auto& c : std::vector<Case>{{false, 1000, false}, {true, 1000, true}, {false, 100'000, true}}) {
    SCOPED_TRACE(c.bytes);
    auto flow = StreamFlow::for_size(1280, 720);
    flow.samples.push_back({0, 1'000'000});
    flow.held_back = c.held_back;
    flow.record_sent(1, c.bytes, 100'000);
    flow.record_ack(1, 150'000);  // 50 ms: 1000 bytes is 20,000/s, 100,000 is 2,000,000/s
    EXPECT_EQ(flow.samples.size(), c.sampled ? 2u : 1u);
  }
}

TEST(StreamFlow, AcknowledgementInTheSameMicrosecondGivesNoSample) {
  auto flow = StreamFlow::for_size(1280, 720);
  flow.record_sent(1, 1000, 100);
  flow.record_ack(1, 100);
  EXPECT_EQ(flow.delivered, 1000u);
  EXPECT_TRUE(flow.samples.empty());
}

TEST(StreamFlow, OldSamplesLeaveWhenANewOneComes) {
  auto flow = StreamFlow::for_size(1280, 720);
  flow.samples.push_back({0, 9'000'000});
  flow.samples.push_back({1'000'001, 10});
  flow.held_back = true;
  flow.record_sent(1, 1000, 6'000'000);
  flow.record_ack(1, 6'000'001);
  ASSERT_EQ(flow.samples.size(), 2u);
  EXPECT_EQ(flow.samples[0].time, 1'000'001u);
}

}  // namespace
}  // namespace pavrel::stream_flow_test
