// Reading an updates reply of 1,000 log entries with the strict reader
// (duplicate members, depth, canonical base64, every presence rule)
// against a plain parse of the same bytes: the checks must cost a small,
// linear share of the parse.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace {

std::string updates_body(std::size_t count) {
  pavrel::DeviceIdentity::Key seed{};
  seed.fill(1);
  const auto owner = pavrel::DeviceIdentity::from_seed(seed);
  pavrel::AccountLog log = pavrel::AccountLog::new_root("acct", owner, "owner", "windows", 1);
  std::uint32_t next = 2;
  while (log.entries().size() < count) {
    for (int i = 0; i < 4; ++i) seed[i] = static_cast<std::uint8_t>(next >> (8 * i));
    ++next;
    const auto subject = pavrel::DeviceIdentity::from_seed(seed);
    (void)log.apply(log.sign_add(owner, pavrel::Member::from_identity(subject, "computer", "windows"), next));
  }
  return R"({"log":{"from":"start","entries":)" + pavrel::encode_entries(log.entries()) + R"(},"joins":[]})";
}

const std::string& body() {
  static const std::string text = updates_body(1000);
  return text;
}

void BM_StrictUpdates(benchmark::State& state) {
  const std::string& text = body();
  for (auto _ : state) {
    auto updates = pavrel::read_updates(text);
    if (!updates || updates->log.entries.size() != 1000) state.SkipWithError("the reply does not read");
    benchmark::DoNotOptimize(updates);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictUpdates);

// The limit: nlohmann's own parse of the same bytes, nothing checked.
void BM_PlainParse(benchmark::State& state) {
  const std::string& text = body();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainParse);

}  // namespace
