#pragma once
// A discrete-event model of one video stream over a bottleneck, on the
// session clock's microseconds: the real StreamFlow functions decide, a
// pass runs every 10 ms, pictures come at a fixed rate with sizes that
// follow the bit rate, and the link is a FIFO of fixed capacity with a
// one-way delay each way (acknowledgements may be lost).

#include <cstdint>
#include <optional>
#include <vector>

#include "pavrel/core/host/stream_flow.hpp"

namespace pavrel::testing {

struct LinkConfig {
  double capacity_bits = 8'000'000;  // per second
  std::uint64_t one_way_delay = 10'000;  // µs
  double ack_loss = 0;  // 0..1, drawn from a fixed sequence
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  double pictures_per_second = 60;
  std::uint64_t duration = 30'000'000;  // µs
  std::uint64_t measure_from = 10'000'000;  // µs; utilisation and delays count from here
  // The capacity changes at that time.
  std::optional<std::uint64_t> step_at;
  double step_capacity_bits = 0;
  std::uint32_t seed = 1;
};

struct RateChange {
  FlowTime at = 0;
  std::uint32_t bit_rate = 0;
  std::uint32_t congested_periods = 0;
};

struct LinkResult {
  double utilisation = 0;  // bytes through the bottleneck over what it could carry, after measure_from
  std::vector<double> queue_delays;  // ms each picture waited behind earlier ones, after measure_from
  double pictures_per_second = 0;
  // After the step: ms from the step to the last picture that waited 250 ms or more.
  std::optional<double> recovery_ms;
  std::vector<RateChange> rates;
  // Checked on every pass.
  std::uint64_t worst_queue_over_bound = 0;  // bytes the queue exceeded limit-of-5-s + one picture
  std::uint32_t lowest_rate = 0xffffffff;
  std::uint32_t highest_rate = 0;
  std::uint32_t ceiling = 0;
};

LinkResult simulate_link(const LinkConfig& config);

// The p-th percentile (0..100) of the values, nearest rank; 0 when empty.
double percentile(std::vector<double> values, double p);

}  // namespace pavrel::testing
