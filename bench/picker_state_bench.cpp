// One poll of the picker, build_picker_state, with 8 links of 40 windows
// each and a 30 KB thumbnail per window, beside standard base64 of the same
// thumbnails alone: the poll copies each link's snapshot and writes every
// thumbnail as a data URL, so base64 is its floor. Goal: at most twice it.
// A second floor keeps the 320 data URLs together, as a state must: where
// the allocator hands freed memory back to the system, every poll touches
// its megabytes afresh, and that, not the poll's own work, is what a run
// with the default allocator mostly measures.
//
// The links are real ViewerLinks of a real Viewing, dialling a listener
// that never answers, so each waits in its handshake while the benchmark
// writes the state a host would have given it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/app/picker_state.hpp"
#include "pavrel/app/viewing.hpp"
#include "pavrel/app/worker.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/core/viewer/link/link_state.hpp"
#include "pavrel/testing/app/null_parts.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/bench_accounts.hpp"

namespace {

using namespace pavrel;
using namespace pavrel::app;

constexpr std::size_t kLinks = 8;
constexpr std::uint32_t kWindows = 40;
constexpr std::size_t kThumbnailBytes = 30 * 1024;

struct Picker {
  std::optional<os::Listener> silent;
  std::shared_ptr<App> app;
  std::vector<Bytes> thumbnails;
  std::size_t bytes = 0;
};

Picker* picker = nullptr;

void set_up(Picker& p) {
  auto listener = os::Listener::open_any(os::ListenFamily::ipv4, 0);
  if (!listener) return;
  const auto port = listener->local_port();
  if (!port) return;
  p.silent.emplace(std::move(*listener));

  PeerOptions peer = PeerOptions::create();
  // Longer than any run: the links wait in their handshake until the end.
  peer.session_timeout = std::chrono::hours(1);
  p.app = std::make_shared<App>(AppInit{
      .data_folder = std::filesystem::temp_directory_path() / "pavrel-picker-bench",
      .name = "Viewer",
      .peer_options = peer,
      .host_status = std::make_shared<SharedHostStatus>("status"),
      .log = Log::closed(system_clock()),
      .flow = nullptr,
      .account_handle = bench::accounts().viewer,
      .settings = Settings{},
      .machine_id = "",
      .shell = std::make_shared<ShellCell>(),
      .sharing = app::testing::null_sharing_parts(),
      .clock = system_clock(),
      .registry = std::make_shared<app::testing::RecordingRegistry>(),
      .program_path = [] { return std::expected<std::filesystem::path, std::string>("pavrel"); },
      .viewing_parts = app::testing::null_viewing_parts(),
      .share = app::start_sharing,
      .work = app::run_worker,
  });
  start_viewing(*p.app);

  const Address silent{"127.0.0.1", *port};
  std::vector<ProbeResult> results;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < kLinks; ++i) {
    keys.push_back("computer-" + std::to_string(i));
    results.push_back({keys.back(), "Computer " + std::to_string(i), {silent}, silent});
  }
  std::mt19937 random(7);
  {
    auto viewing = p.app->viewing.lock();
    (*viewing)->refresh(p.app->account()->account_tag(), keys, std::move(results));
  }
  (void)build_picker_state(*p.app);
  std::map<std::string, std::shared_ptr<ViewerLink>> links;
  {
    auto viewing = p.app->viewing.lock();
    links = (*viewing)->links();
  }
  std::size_t n = 0;
  for (const auto& [key, link] : links) {
    auto state = link->lock_state();
    state->host_name = "Computer " + std::to_string(n);
    state->host_machine_id = "machine-" + std::to_string(n);
    state->status = LinkStatus::Connected{};
    for (std::uint32_t w = 0; w < kWindows; ++w) {
      RemoteWindow window;
      window.id = w + 1;
      window.title = "Document " + std::to_string(w) + " - Editor";
      window.appName = "Editor";
      window.bundleID = "editor-" + std::to_string(w % 4) + ".exe";
      state->windows.push_back(window);
      Bytes thumbnail(kThumbnailBytes);
      for (auto& b : thumbnail) b = static_cast<std::uint8_t>(random());
      p.thumbnails.push_back(thumbnail);
      p.bytes += thumbnail.size();
      state->thumbnails[window.id] = std::move(thumbnail);
    }
    ++n;
  }
}

void tear_down(Picker& p) {
  // Closing the listener resets the waiting handshakes, so that the links'
  // threads end and the app can join them.
  p.silent.reset();
  if (p.app) p.app->close();
  p.app.reset();
}

// The floor: the thumbnails' bytes in standard base64, nothing else.
void BM_Base64OfTheThumbnails(benchmark::State& state) {
  for (auto _ : state) {
    for (const Bytes& thumbnail : picker->thumbnails) benchmark::DoNotOptimize(service_base64(thumbnail));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picker->bytes));
}
BENCHMARK(BM_Base64OfTheThumbnails)->Unit(benchmark::kMillisecond);

// The same as data URLs, all kept until the end of the round.
void BM_Base64KeptTogether(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> all;
    all.reserve(picker->thumbnails.size());
    for (const Bytes& thumbnail : picker->thumbnails) all.push_back(data_url("image/jpeg", thumbnail));
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picker->bytes));
}
BENCHMARK(BM_Base64KeptTogether)->Unit(benchmark::kMillisecond);

void BM_BuildPickerState(benchmark::State& state) {
  std::size_t hosts = 0;
  for (auto _ : state) {
    PickerState built = build_picker_state(*picker->app);
    hosts = built.hosts.size();
    benchmark::DoNotOptimize(built);
  }
  if (hosts != kLinks) state.SkipWithError("the links were not all shown");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picker->bytes));
}
BENCHMARK(BM_BuildPickerState)->Unit(benchmark::kMillisecond);

// The whole picker_state command: the state and its JSON text.
void BM_BuildPickerStateAsJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_picker_state(*picker->app).to_json());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picker->bytes));
}
BENCHMARK(BM_BuildPickerStateAsJson)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Picker p;
  set_up(p);
  if (!p.app) return 1;
  picker = &p;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tear_down(p);
  return 0;
}
