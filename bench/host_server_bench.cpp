// The host server's orderly stop with 16 idle attached viewers beside a stop
// with none, in the same run (goal: at most 100 ms: the accept threads
// notice within about 50 ms and sessions end on the notice, without the
// one-second wait); and viewers accepted and attached per second on one
// listener, one at a time and eight at once, beside the bare connect with
// handshake and admission (BM_ConnectHandshakeAdmit, noise_bench).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/bench_accounts.hpp"
#include "pavrel/core/host/connection_registry.hpp"
#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace {

using pavrel::bench::identity;
using pavrel::bench::Accounts;
using pavrel::bench::accounts;
using pavrel::bench::free_port;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Running {
  pavrel::HostServer server;
  pavrel::Address address;
};

std::optional<Running> start(const Accounts& accounts) {
  auto listeners = pavrel::bind_host_listener(free_port());
  if (!listeners) return std::nullopt;
  const pavrel::Address address{"127.0.0.1", listeners->port()};
  auto platform = std::make_shared<pavrel::testing::ScriptedPlatform>(pavrel::system_clock(), "Desk");
  return Running{pavrel::start_host_server(std::move(*listeners), accounts.host, platform, pavrel::HostOptions{}),
                 address};
}

pavrel::PeerOptions viewer_options() {
  pavrel::PeerOptions options;
  options.name = "Viewer";
  return options;
}

void report(benchmark::State& state, std::vector<double>& times) {
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2] * 1000.0;
  state.counters["max_ms"] = times.back() * 1000.0;
}

void BM_StopServer(benchmark::State& state) {
  const auto viewers = static_cast<int>(state.range(0));
  const Accounts both = accounts();
  std::vector<double> times;
  for (auto _ : state) {
    auto running = start(both);
    if (!running) {
      state.SkipWithError("no listener");
      break;
    }
    std::vector<pavrel::RunningSession> attached;
    for (int i = 0; i < viewers; ++i) {
      auto session = pavrel::Session::open(running->address, *both.viewer, viewer_options());
      if (!session) break;
      auto writer = std::move(*session).start_writer();
      if (writer) attached.push_back(std::move(*writer));
    }
    if (static_cast<int>(attached.size()) != viewers) {
      state.SkipWithError("a viewer did not attach");
      break;
    }
    const auto t0 = Clock::now();
    running->server.stop("Sharing stopped.");
    const auto t1 = Clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(times.back());
    for (auto& viewer : attached) (void)viewer.writer.send(pavrel::WriterItem::Close{});
  }
  report(state, times);
}
BENCHMARK(BM_StopServer)->Arg(0)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Sessions opened to the greeting through the server's accept loop; the
// count at once is the argument. Every opener here comes from one address,
// which the host lets hold only AddressPlaces::kPerAddress connections that
// have not attached yet (it closes the others): more at once would measure
// that refusal.
void BM_AcceptToAttached(benchmark::State& state) {
  const auto at_once = static_cast<int>(state.range(0));
  const Accounts both = accounts();
  auto running = start(both);
  if (!running) {
    state.SkipWithError("no listener");
    return;
  }
  std::vector<double> times;
  std::int64_t opened = 0;
  for (auto _ : state) {
    std::mutex failures_lock;
    std::vector<std::string> failures;
    const auto t0 = Clock::now();
    std::vector<std::thread> openers;
    for (int i = 0; i < at_once; ++i) {
      openers.emplace_back([&] {
        auto session = pavrel::Session::open(running->address, *both.viewer, viewer_options());
        if (session) return;
        const std::lock_guard held(failures_lock);
        failures.push_back(session.error().message());
      });
    }
    for (auto& opener : openers) opener.join();
    const auto t1 = Clock::now();
    if (!failures.empty()) {
      state.SkipWithError(("open failed: " + failures.front()).c_str());
      break;
    }
    opened += at_once;
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(times.back());
  }
  state.counters["sessions_per_s"] = benchmark::Counter(static_cast<double>(opened), benchmark::Counter::kIsRate);
  report(state, times);
}
BENCHMARK(BM_AcceptToAttached)->Arg(1)->Arg(pavrel::AddressPlaces::kPerAddress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
