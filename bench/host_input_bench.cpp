// The input path over loopback: from the viewer's input message to the
// platform's injection on the host (through the viewer's writer, the Noise
// records, the host's reader, inbox and dispatch, with the held-input
// bookkeeping), as p50 and p99, alone and beside a 60 fps stream of
// 1080p-size video packets with their frameAcks (goals: p99 at most 1 ms
// alone, 2 ms with video); beside the limit, the same message's raw seal,
// write, read and open over a loopback socket on one thread.
//
// That limit does its work without a hand-off between threads, while the
// path makes three before the injection (to the viewer's writer, to the
// host's reader over the loopback socket, to the host's dispatch), and on a
// virtual machine whose processors are held back by the machine under it,
// those hand-offs alone can take the whole goal at p99. So each input is
// followed, in the same run, by a bare chain of the same three hand-offs,
// the middle one over a loopback socket, with no work in it; its p50 and
// p99 are reported beside the path's (`chain_p50_us`, `chain_p99_us`).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/bench_accounts.hpp"
#include "pavrel/core/channel/noise_protocol.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "wake_chain.hpp"

namespace {

using pavrel::bench::identity;
using pavrel::bench::Accounts;
using pavrel::bench::accounts;
using pavrel::bench::free_port;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const pavrel::RemoteWindow kWindow{.id = 7, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe",
                                   .pid = 10, .frame = {0, 0, 1920, 1080}, .layer = 0, .isOnScreen = true,
                                   .isOnOtherSpace = false};

pavrel::Bytes input_frame(double x) {
  const pavrel::ControlMessage message =
      pavrel::ControlMessage::Input{1, pavrel::InputEvent::MouseMove{{x, 20.0}, {}}};
  return pavrel::encode_frame(pavrel::FrameKind::Control, pavrel::encode_control_message(message));
}

void report(benchmark::State& state, std::vector<double>& times, const std::string& prefix = "") {
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters[prefix + "p50_us"] = times[times.size() / 2] * 1e6;
  state.counters[prefix + "p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1e6;
}

// A host server with the scripted platform, one viewer session with
// stream 1 open, and the viewer's reading thread acknowledging every video
// packet. The platform's hook notes when each injection happens.
class InputRig {
 public:
  explicit InputRig(bool video) {
    auto [viewer_account, host_account] = accounts();
    viewer_account_ = viewer_account;
    platform_->set_windows({kWindow});
    auto capture = platform_->enable_capture();
    auto encoder = platform_->enable_encoder();
    // About what the flow control allows a 1080p window at 60 pictures a
    // second: 12.4 Mbit/s.
    encoder->set_sizes(26'000, 100'000);
    platform_->set_on_call([this](std::string_view op) {
      if (op != "inject_input") return;
      const auto now = Clock::now();
      std::lock_guard held(mutex_);
      injected_at_ = now;
      ++injections_;
      changed_.notify_all();
    });
    auto listeners = pavrel::bind_host_listener(free_port());
    if (!listeners) return;
    const pavrel::Address address{"127.0.0.1", listeners->port()};
    pavrel::HostOptions options;
    server_.emplace(pavrel::start_host_server(std::move(*listeners), host_account, platform_, options));
    pavrel::PeerOptions peer;
    peer.name = "Viewer";
    peer.id = "viewer-id";
    auto session = pavrel::Session::open(address, *viewer_account_, peer);
    if (!session) return;
    auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
    if (!running) return;
    running_.emplace(std::move(*running));
    reader_ = std::thread([this] { read_all(); });
    running_->writer.send(pavrel::WriterItem::Frame{pavrel::encode_frame(
        pavrel::FrameKind::Control,
        pavrel::encode_control_message(pavrel::ControlMessage::OpenStream{1, kWindow.id, 1.0}))});
    {
      std::unique_lock held(mutex_);
      if (!changed_.wait_for(held, 10s, [&] { return opened_; })) return;
    }
    if (video) {
      feeder_ = std::thread([this, capture] {
        auto next = Clock::now();
        while (!stop_) {
          capture->push_picture(1920, 1080);
          next += std::chrono::microseconds(16'667);
          std::this_thread::sleep_until(next);
        }
      });
    }
    ready_ = true;
  }
  ~InputRig() {
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
    if (running_) running_->writer.send(pavrel::WriterItem::Close{});
    if (reader_.joinable()) reader_.join();
    server_.reset();
  }

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::uint64_t video_packets() const { return video_packets_.load(); }

  // Sends one input and gives the time until the platform injected it.
  std::optional<double> one_input(double x) {
    std::unique_lock held(mutex_);
    const std::uint64_t before = injections_;
    held.unlock();
    const auto t0 = Clock::now();
    running_->writer.send(pavrel::WriterItem::Frame{input_frame(x)});
    held.lock();
    if (!changed_.wait_for(held, 10s, [&] { return injections_ > before; })) return std::nullopt;
    return std::chrono::duration<double>(injected_at_ - t0).count();
  }

 private:
  void read_all() {
    for (;;) {
      auto frame = pavrel::read_frame(running_->reader, running_->buffer);
      if (!frame) break;
      auto incoming = pavrel::decode_incoming(frame->kind, frame->payload);
      if (!incoming) continue;
      if (const auto* v = incoming->get_if<pavrel::Incoming::Video>()) {
        ++video_packets_;
        const pavrel::ControlMessage ack = pavrel::ControlMessage::FrameAck{v->packet.stream_id, v->packet.pts_micros};
        running_->writer.send(pavrel::WriterItem::Frame{
            pavrel::encode_frame(pavrel::FrameKind::Control, pavrel::encode_control_message(ack))});
      } else if (const auto* c = incoming->get_if<pavrel::Incoming::Control>()) {
        if (c->message.is<pavrel::ControlMessage::StreamOpened>()) {
          std::lock_guard held(mutex_);
          opened_ = true;
          changed_.notify_all();
        }
      }
    }
  }

  std::shared_ptr<pavrel::AccountHandle> viewer_account_;
  std::shared_ptr<pavrel::testing::ScriptedPlatform> platform_ =
      std::make_shared<pavrel::testing::ScriptedPlatform>(pavrel::system_clock(), "Desk");
  std::optional<pavrel::HostServer> server_;
  std::optional<pavrel::RunningSession> running_;
  std::thread reader_;
  std::thread feeder_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> video_packets_{0};
  bool ready_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;
  std::uint64_t injections_ = 0;
  Clock::time_point injected_at_;
};

// Arg 0: input alone; arg 1: beside the video stream.
void BM_InputToInjection(benchmark::State& state) {
  InputRig rig(state.range(0) != 0);
  if (!rig.ready()) {
    state.SkipWithError("the host did not open the stream");
    return;
  }
  pavrel::bench::WakeChain chain;
  if (!chain.ready()) {
    state.SkipWithError("the bare chain's socket did not open");
    return;
  }
  std::vector<double> times;
  std::vector<double> chain_times;
  double x = 0;
  for (auto _ : state) {
    auto took = rig.one_input(x);
    x += 1;
    if (!took) {
      state.SkipWithError("the input was not injected");
      break;
    }
    times.push_back(*took);
    state.SetIterationTime(*took);
    // Input comes at human rates, not back to back: a pause of 2 ms before
    // each, as a fast mouse gives about 500 events a second. The bare chain
    // passes between two inputs, after the same pause.
    std::this_thread::sleep_for(2ms);
    auto passed = chain.one_pass();
    if (!passed) {
      state.SkipWithError("the bare chain stopped");
      break;
    }
    chain_times.push_back(*passed);
    std::this_thread::sleep_for(2ms);
  }
  report(state, times);
  report(state, chain_times, "chain_");
  state.counters["video_packets"] = static_cast<double>(rig.video_packets());
}
BENCHMARK(BM_InputToInjection)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

// The limit: the same message encoded and framed, sealed, written to a
// loopback TCP socket, read from its other end, opened and decoded, on one
// thread.
void BM_InputRawSealWriteReadOpen(benchmark::State& state) {
  auto listener = pavrel::os::Listener::bind(pavrel::os::resolve("127.0.0.1", 0)->front());
  if (!listener) {
    state.SkipWithError("no listener");
    return;
  }
  auto address = pavrel::os::resolve("127.0.0.1", *listener->local_port())->front();
  auto writer = pavrel::os::Socket::connect(address, 1s);
  auto reader = listener->accept();
  if (!writer || !reader) {
    state.SkipWithError("no connection");
    return;
  }
  (void)writer->set_nodelay();
  pavrel::noise::SecretKey key;
  for (std::size_t i = 0; i < 32; ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  pavrel::NoiseTransport sending{pavrel::noise::CipherState{key}, pavrel::noise::CipherState{key}};
  pavrel::NoiseTransport receiving{pavrel::noise::CipherState{key}, pavrel::noise::CipherState{key}};
  pavrel::Bytes sealed;
  pavrel::Bytes buffer;
  std::vector<std::uint8_t> chunk(4096);
  std::vector<double> times;
  double x = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const pavrel::Bytes frame = input_frame(x);
    x += 1;
    if (!sending.seal_into(frame, sealed) || !writer->write_all(sealed)) {
      state.SkipWithError("write failed");
      break;
    }
    std::optional<pavrel::Bytes> record;
    while (!record) {
      auto taken = pavrel::take_record(buffer);
      if (!taken) break;
      record = std::move(*taken);
      if (record) break;
      auto got = reader->read(chunk);
      if (!got || *got == 0) break;
      buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    if (!record) {
      state.SkipWithError("read failed");
      break;
    }
    auto plain = receiving.open_record(*record);
    auto cut = pavrel::decode_frame(*plain);
    auto message = pavrel::decode_control_message(std::get<pavrel::Frame>(*cut).payload);
    benchmark::DoNotOptimize(message);
    const auto t1 = Clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(times.back());
  }
  report(state, times);
}
BENCHMARK(BM_InputRawSealWriteReadOpen)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
