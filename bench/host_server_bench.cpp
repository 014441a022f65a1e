// The host server's orderly stop with 16 idle attached viewers (each a
// computer of its own: the host lets one computer hold no more than
// kSessionsPerComputer sessions) beside a stop with none, in the same run
// (goal: at most 100 ms: the accept threads notice within about 50 ms and
// sessions end on the notice, without the one-second wait); the stop while
// a viewer opens and closes a stream as fast as its connection lets it,
// once its connection has taken 20000 such pairs, about a second of them (goal: the same: the session drops what the
// viewer queued; a stop timed a fixed time after the churn began would fall
// at one point of the accept threads' 50 ms look and hide it); and viewers
// accepted and attached per second on one listener, one at a time and eight
// at once, beside the bare connect with handshake and admission
// (BM_ConnectHandshakeAdmit, noise_bench).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/bench_accounts.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/frame_writer.hpp"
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
using pavrel::bench::accounts_with_viewers;
using pavrel::bench::ManyViewers;
using pavrel::bench::free_port;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Running {
  pavrel::HostServer server;
  pavrel::Address address;
};

std::optional<Running> start(std::shared_ptr<pavrel::AccountHandle> host,
                             std::shared_ptr<pavrel::testing::ScriptedPlatform> platform =
                                 std::make_shared<pavrel::testing::ScriptedPlatform>(pavrel::system_clock(), "Desk")) {
  auto listeners = pavrel::bind_host_listener(free_port());
  if (!listeners) return std::nullopt;
  const pavrel::Address address{"127.0.0.1", listeners->port()};
  return Running{pavrel::start_host_server(std::move(*listeners), std::move(host), std::move(platform), pavrel::HostOptions{}),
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
  const auto viewers = static_cast<std::size_t>(state.range(0));
  const ManyViewers computers = accounts_with_viewers(viewers);
  std::vector<double> times;
  for (auto _ : state) {
    auto running = start(computers.host);
    if (!running) {
      state.SkipWithError("no listener");
      break;
    }
    std::vector<pavrel::RunningSession> attached;
    for (std::size_t i = 0; i < viewers; ++i) {
      auto session = pavrel::Session::open(running->address, *computers.viewers[i], viewer_options());
      if (!session) break;
      auto writer = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
      if (writer) attached.push_back(std::move(*writer));
    }
    if (attached.size() != viewers) {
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

// A viewer on the bare secure channel that opens and closes a stream over
// and over, each write as soon as its connection takes it, and reads and
// drops everything it is sent, until the host ends the connection.
class Churn {
 public:
  Churn(pavrel::NoiseStream stream, std::uint32_t window_id) {
    auto halves = std::move(stream).split();
    if (!halves) return;
    reader_.emplace(std::move(halves->first));
    writer_.emplace(std::move(halves->second));
    reading_ = std::thread([this] {
      pavrel::Bytes buffer;
      while (pavrel::read_frame(*reader_, buffer)) {
      }
    });
    writing_ = std::thread([this, window_id] {
      for (std::uint32_t id = 0;; ++id) {
        pavrel::Bytes pair = pavrel::control_frame(pavrel::ControlMessage::OpenStream{id, window_id, 1.0});
        const pavrel::Bytes close = pavrel::control_frame(pavrel::ControlMessage::CloseStream{id});
        pair.insert(pair.end(), close.begin(), close.end());
        const bool written = writer_->write(pair).has_value();
        {
          std::lock_guard held(mutex_);
          if (written) {
            ++pairs_;
          } else {
            ended_ = true;
          }
        }
        changed_.notify_all();
        if (!written) return;
      }
    });
  }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;
  // Once the host has ended the connection.
  ~Churn() {
    if (writing_.joinable()) writing_.join();
    if (reading_.joinable()) reading_.join();
  }
  [[nodiscard]] bool running() const { return reader_.has_value(); }
  // Until the connection has taken this many pairs; false when it ended
  // first.
  bool wait_written(std::uint64_t pairs) {
    std::unique_lock held(mutex_);
    changed_.wait(held, [&] { return pairs_ >= pairs || ended_; });
    return pairs_ >= pairs;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t pairs_ = 0;
  bool ended_ = false;
  std::optional<pavrel::NoiseReader> reader_;
  std::optional<pavrel::NoiseWriter> writer_;
  std::thread reading_;
  std::thread writing_;
};

// The viewer's hello sent and the host's read: the connection a churn runs
// on.
std::optional<pavrel::NoiseStream> greeted(const pavrel::Address& address, pavrel::AccountHandle& account) {
  auto stream = pavrel::connect_peer(address, account, 10s);
  if (!stream) return std::nullopt;
  const pavrel::Hello hello{pavrel::kProtocolVersion, "Viewer", "viewer-id", pavrel::Platform::windows, {}};
  if (!stream->write(pavrel::control_frame(pavrel::ControlMessage::Hello{hello}))) return std::nullopt;
  pavrel::Bytes buffer;
  for (;;) {
    auto frame = pavrel::read_frame(*stream, buffer);
    if (!frame) return std::nullopt;
    auto message = pavrel::decode_control_message(frame->payload);
    if (message && message->is<pavrel::ControlMessage::Hello>()) return std::move(*stream);
  }
}

// The stop once the viewer's connection has taken the argument's count of
// open and close pairs, the churn still going.
void BM_StopAfterChurn(benchmark::State& state) {
  const auto pairs = static_cast<std::uint64_t>(state.range(0));
  const Accounts both = accounts();
  std::vector<double> times;
  for (auto _ : state) {
    auto platform = std::make_shared<pavrel::testing::ScriptedPlatform>(pavrel::system_clock(), "Desk");
    pavrel::RemoteWindow window;
    window.id = 7;
    window.title = "Notes";
    platform->set_windows({window});
    auto running = start(both.host, platform);
    auto stream = running ? greeted(running->address, *both.viewer) : std::nullopt;
    if (!stream) {
      state.SkipWithError("the viewer was not greeted");
      break;
    }
    Churn churn(std::move(*stream), window.id);
    if (!churn.running()) {
      state.SkipWithError("the connection did not split");
      break;
    }
    if (!churn.wait_written(pairs)) {
      state.SkipWithError("the host ended the churn before the stop");
      break;
    }
    const auto t0 = Clock::now();
    running->server.stop("Sharing stopped.");
    const auto t1 = Clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(times.back());
  }
  report(state, times);
}
BENCHMARK(BM_StopAfterChurn)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Sessions opened to the greeting through the server's accept loop; the
// count at once is the argument. Every opener here comes from one address,
// which the host lets hold only AddressPlaces::kPerAddress connections that
// have not attached yet (it closes the others): more at once would measure
// that refusal.
void BM_AcceptToAttached(benchmark::State& state) {
  const auto at_once = static_cast<int>(state.range(0));
  const Accounts both = accounts();
  auto running = start(both.host);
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
