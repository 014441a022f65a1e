// Each reader of JSON from outside or from disk on 1 MiB of
// {"zz":[{},{},...]}, against nlohmann's plain parse of the same bytes: a
// reader must cost at most a few times the plain parse, never time that
// grows with the square of the array (a tree built with the parser's
// callback rescans the array after every object).

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <span>
#include <string>

#include "pavrel/core/account/flow/under_way.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/core/relay/pairing_notice.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/control_message.hpp"

namespace {

const std::string& empty_objects() {
  static const std::string text = [] {
    std::string t = R"({"zz":[{})";
    while (t.size() + 5 < 1024 * 1024) t += ",{}";
    return t + "]}";
  }();
  return text;
}

template <class Read>
void run(benchmark::State& state, Read read) {
  const std::string& text = empty_objects();
  for (auto _ : state) benchmark::DoNotOptimize(read(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The limit: nothing checked, the whole tree built.
void BM_PlainParse(benchmark::State& state) {
  run(state, [](const std::string& text) { return nlohmann::json::parse(text); });
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

void BM_ServiceReply(benchmark::State& state) {
  run(state, [](const std::string& text) { return pavrel::read_updates(text).has_value(); });
}
BENCHMARK(BM_ServiceReply)->Unit(benchmark::kMillisecond);

void BM_PairingNotice(benchmark::State& state) {
  run(state, [](const std::string& text) { return pavrel::read_pairing_notice(text).has_value(); });
}
BENCHMARK(BM_PairingNotice)->Unit(benchmark::kMillisecond);

void BM_UnderWay(benchmark::State& state) {
  run(state, [](const std::string& text) { return pavrel::decode_under_way(text).has_value(); });
}
BENCHMARK(BM_UnderWay)->Unit(benchmark::kMillisecond);

void BM_LogEntries(benchmark::State& state) {
  run(state, [](const std::string& text) { return pavrel::decode_entries(text).has_value(); });
}
BENCHMARK(BM_LogEntries)->Unit(benchmark::kMillisecond);

void BM_ControlMessage(benchmark::State& state) {
  run(state, [](const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return pavrel::decode_control_message(std::span(bytes, text.size())).has_value();
  });
}
BENCHMARK(BM_ControlMessage)->Unit(benchmark::kMillisecond);

}  // namespace
