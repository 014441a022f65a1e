// A path and its limit timed in turns in one benchmark, each piece of work on
// its own clock readings, so that both see the same processor at the same
// moment: on a shared machine the speed of the moment moves by more than a
// goal's margin between two benchmarks run one after the other.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

namespace pavrel::bench {

struct TimesInTurns {
  using Clock = std::chrono::steady_clock;

  Clock::duration ours{};
  Clock::duration limit{};

  // Each gives the time of this piece too, for a benchmark that reports
  // its own iteration times.
  template <class F>
  Clock::duration time_ours(F&& work) {
    const auto took = time(std::forward<F>(work));
    ours += took;
    return took;
  }
  template <class F>
  Clock::duration time_limit(F&& work) {
    const auto took = time(std::forward<F>(work));
    limit += took;
    return took;
  }
  // The limit's time over ours as the counter `name` (above 1: faster than
  // the limit); none when nothing of ours was timed.
  void report(benchmark::State& state, const std::string& name) const {
    if (ours.count() <= 0) return;
    state.counters[name] = std::chrono::duration<double>(limit) / std::chrono::duration<double>(ours);
  }

 private:
  template <class F>
  static Clock::duration time(F&& work) {
    const auto start = Clock::now();
    std::forward<F>(work)();
    return Clock::now() - start;
  }
};

}  // namespace pavrel::bench
