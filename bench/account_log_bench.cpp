// Replaying a stored account log: one signature check and one hash per entry.

#include <benchmark/benchmark.h>

#include <vector>

#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace {

// A log of `count` entries: a root, then adds and removes by members.
std::vector<pavrel::Entry> make_log(std::size_t count) {
  pavrel::DeviceIdentity::Key seed{};
  seed.fill(1);
  const auto owner = pavrel::DeviceIdentity::from_seed(seed);
  pavrel::AccountLog log = pavrel::AccountLog::new_root("acct", owner, "owner", "windows", 1);
  std::uint32_t next = 2;
  while (log.entries().size() < count) {
    for (int i = 0; i < 4; ++i) seed[i] = static_cast<std::uint8_t>(next >> (8 * i));
    ++next;
    const auto subject = pavrel::DeviceIdentity::from_seed(seed);
    const pavrel::Member member = pavrel::Member::from_identity(subject, "computer", "windows");
    (void)log.apply(log.sign_add(owner, member, next));
    // Every other computer leaves again, so the member list stays realistic.
    if (next % 2 == 0 && log.entries().size() < count) {
      (void)log.apply(log.sign_remove(subject, subject.sign_key(), next));
    }
  }
  return log.entries();
}

void BM_ReplayLog(benchmark::State& state) {
  const std::vector<pavrel::Entry> entries = make_log(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto log = pavrel::AccountLog::from_entries(entries);
    if (!log) state.SkipWithError("the log does not replay");
    benchmark::DoNotOptimize(log);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplayLog)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
