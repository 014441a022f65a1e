// The flow control over the modelled bottleneck: utilisation, time at the
// bottleneck (median, p99, max), pictures per second, and after a step from
// 8 to 4 Mbit/s the time until no picture waits 250 ms any more. Goals:
// utilisation at least 0.95, p99 at most 250 ms, back within 3 s. The
// standing quarter-second queue is the flow control's design.

#include <benchmark/benchmark.h>

#include "pavrel/testing/link_sim.hpp"

namespace {

void report(benchmark::State& state, const pavrel::testing::LinkResult& r) {
  state.counters["utilisation"] = r.utilisation;
  state.counters["median_ms"] = pavrel::testing::percentile(r.queue_delays, 50);
  state.counters["p99_ms"] = pavrel::testing::percentile(r.queue_delays, 99);
  state.counters["max_ms"] = pavrel::testing::percentile(r.queue_delays, 100);
  state.counters["pictures_per_s"] = r.pictures_per_second;
  if (r.recovery_ms) state.counters["back_ms"] = *r.recovery_ms;
}

// Arguments: Mbit/s, round trip in ms, picture height (1080 or 2160).
void BM_LinkSteady(benchmark::State& state) {
  pavrel::testing::LinkConfig config;
  config.capacity_bits = static_cast<double>(state.range(0)) * 1'000'000;
  config.one_way_delay = static_cast<std::uint64_t>(state.range(1)) * 500;
  config.width = state.range(2) == 2160 ? 3840 : 1920;
  config.height = static_cast<std::uint32_t>(state.range(2));
  pavrel::testing::LinkResult result;
  for (auto _ : state) result = pavrel::testing::simulate_link(config);
  report(state, result);
}
BENCHMARK(BM_LinkSteady)
    ->ArgsProduct({{2, 8, 30}, {1, 20, 80}, {1080, 2160}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Arguments: round trip in ms, picture height.
void BM_LinkStep(benchmark::State& state) {
  pavrel::testing::LinkConfig config;
  config.capacity_bits = 8'000'000;
  config.step_at = 15'000'000;
  config.step_capacity_bits = 4'000'000;
  config.measure_from = 20'000'000;
  config.duration = 40'000'000;
  config.one_way_delay = static_cast<std::uint64_t>(state.range(0)) * 500;
  config.width = state.range(1) == 2160 ? 3840 : 1920;
  config.height = static_cast<std::uint32_t>(state.range(1));
  pavrel::testing::LinkResult result;
  for (auto _ : state) result = pavrel::testing::simulate_link(config);
  report(state, result);
}
BENCHMARK(BM_LinkStep)->ArgsProduct({{1, 20, 80}, {1080, 2160}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
