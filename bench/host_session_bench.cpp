// A host connection's start-up through the running server (its accept
// loop, handshake, admission and both hellos, against the viewer's own
// session) beside the bare connect with handshake and admission in the same
// run (goal: at most 0.5 ms more at the median); and control messages through a running session (the viewer's
// writer, the host's reader, inbox, dispatch and writer, back to the
// viewer) beside decoding and encoding the same messages on one thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/bench_accounts.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace {

using pavrel::bench::identity;
using pavrel::bench::Accounts;
using pavrel::bench::accounts;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The host: the real server (its accept loop, a thread per connection,
// ended connections joined as the next comes), as a viewer meets it.
class HostLoop {
 public:
  explicit HostLoop(std::shared_ptr<pavrel::AccountHandle> account) {
    auto listeners = pavrel::bind_host_listener(pavrel::bench::free_port());
    if (!listeners) return;
    address_ = pavrel::Address{"127.0.0.1", listeners->port()};
    server_.emplace(pavrel::start_host_server(std::move(*listeners), std::move(account), platform_, options_));
  }
  [[nodiscard]] bool running() const { return server_.has_value(); }
  [[nodiscard]] const pavrel::Address& address() const { return address_; }

 private:
  std::shared_ptr<pavrel::testing::ScriptedPlatform> platform_ =
      std::make_shared<pavrel::testing::ScriptedPlatform>(pavrel::system_clock(), "Desk");
  pavrel::HostOptions options_;
  pavrel::Address address_;
  std::optional<pavrel::HostServer> server_;
};

// The limit: a listener on 127.0.0.1 whose thread does the bare accept with
// handshake and admission, one connection at a time, until stopped.
class BareLoop {
 public:
  explicit BareLoop(std::shared_ptr<pavrel::AccountHandle> account) : account_(std::move(account)) {
    auto resolved = pavrel::os::resolve("127.0.0.1", 0);
    listener_.emplace(std::move(*pavrel::os::Listener::bind(resolved->front())));
    address_ = pavrel::Address{"127.0.0.1", *listener_->local_port()};
    thread_ = std::thread([this] {
      while (!stop_) {
        auto socket = listener_->accept();
        if (!socket || stop_) break;
        auto stream = pavrel::accept_peer(std::move(*socket), *account_, 10s);
        benchmark::DoNotOptimize(stream.has_value());
      }
    });
  }
  ~BareLoop() {
    stop_ = true;
    // One last connection wakes the accepting thread.
    (void)pavrel::os::Socket::connect(*pavrel::os::resolve("127.0.0.1", address_.port)->begin(), 1s);
    thread_.join();
  }
  [[nodiscard]] const pavrel::Address& address() const { return address_; }

 private:
  std::shared_ptr<pavrel::AccountHandle> account_;
  std::optional<pavrel::os::Listener> listener_;
  pavrel::Address address_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void report(benchmark::State& state, std::vector<double>& times) {
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2] * 1000.0;
  state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1000.0;
}

void BM_ConnectHandshakeAdmit(benchmark::State& state) {
  auto [viewer, host] = accounts();
  BareLoop loop(host);
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto stream = pavrel::connect_peer(loop.address(), *viewer, 10s);
    const auto t1 = Clock::now();
    if (!stream) {
      state.SkipWithError("connect failed");
      break;
    }
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(times.back());
  }
  report(state, times);
}
BENCHMARK(BM_ConnectHandshakeAdmit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_HostStartup(benchmark::State& state) {
  auto [viewer, host] = accounts();
  HostLoop loop(host);
  if (!loop.running()) {
    state.SkipWithError("no listener");
    return;
  }
  pavrel::PeerOptions options;
  options.name = "Viewer";
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto session = pavrel::Session::open(loop.address(), *viewer, options);
    const auto t1 = Clock::now();
    if (!session) {
      state.SkipWithError("open failed");
      break;
    }
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(times.back());
  }
  report(state, times);
}
BENCHMARK(BM_HostStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

constexpr int kBatch = 256;
// The host answers nothing to a listWindows that comes while the last
// list's icons are still being made, so answers are awaited until the
// session has been quiet this long, and the time is taken to the last one.
constexpr auto kQuiet = std::chrono::milliseconds(250);

// listWindows in, windowList and displayList out, through every thread of
// a running session. Counters: the requests answered per batch of 256.
void BM_ControlMessagesThroughSession(benchmark::State& state) {
  auto [viewer, host] = accounts();
  HostLoop loop(host);
  if (!loop.running()) {
    state.SkipWithError("no listener");
    return;
  }
  pavrel::PeerOptions options;
  options.name = "Viewer";
  auto session = pavrel::Session::open(loop.address(), *viewer, options);
  if (!session) {
    state.SkipWithError("open failed");
    return;
  }
  auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
  if (!running || !running->reader.set_read_timeout(kQuiet)) {
    state.SkipWithError("no writer");
    return;
  }
  const pavrel::Bytes request = pavrel::encode_frame(
      pavrel::FrameKind::Control, pavrel::encode_control_message(pavrel::ControlMessage::ListWindows{}));
  std::int64_t answered = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    int lists = 0;
    for (int i = 0; i < kBatch; ++i) running->writer.send(pavrel::WriterItem::Frame{request});
    while (lists < kBatch) {
      auto frame = pavrel::read_frame(running->reader, running->buffer);
      if (!frame) break;  // quiet for kQuiet: nothing more will come
      auto message = pavrel::decode_control_message(frame->payload);
      if (message && message->is<pavrel::ControlMessage::WindowList>()) ++lists;
      last = std::chrono::steady_clock::now();
    }
    if (lists == 0) {
      state.SkipWithError("no windowList within 250 ms");
      break;
    }
    answered += lists;
    state.SetIterationTime(std::chrono::duration<double>(last - start).count());
  }
  state.SetItemsProcessed(answered);
  state.counters["answered_of_256"] =
      state.iterations() == 0 ? 0.0 : static_cast<double>(answered) / static_cast<double>(state.iterations());
  running->writer.send(pavrel::WriterItem::Close{});
}
BENCHMARK(BM_ControlMessagesThroughSession)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The same messages' work on one thread: decode the request, encode and
// frame both answers, decode them again as the viewer does.
void BM_ControlDecodeEncode(benchmark::State& state) {
  const pavrel::Bytes request = pavrel::encode_control_message(pavrel::ControlMessage::ListWindows{});
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto message = pavrel::decode_control_message(request);
      benchmark::DoNotOptimize(message);
      for (const pavrel::ControlMessage& answer :
           {pavrel::ControlMessage(pavrel::ControlMessage::WindowList{}),
            pavrel::ControlMessage(pavrel::ControlMessage::DisplayList{})}) {
        pavrel::Bytes frame = pavrel::encode_frame(pavrel::FrameKind::Control, pavrel::encode_control_message(answer));
        auto cut = pavrel::decode_frame(frame);
        benchmark::DoNotOptimize(pavrel::decode_control_message(std::get<pavrel::Frame>(*cut).payload));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ControlDecodeEncode)->Unit(benchmark::kMillisecond);

}  // namespace
