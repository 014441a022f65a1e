// The host's path of one picture: from the moment the capture has a picture
// ready, through the video thread (the scripted encoder with prepared packet
// sizes), serializing, the session's writer and Noise, over loopback, to the
// last byte read and opened by a viewer that acknowledges every picture,
// which keeps the flow control in play. Beside it, in the same run, the
// limit: the same packets sealed, written, read and opened on one connection
// with no host around them.
//
// 1080p pictures at 60 a second; 25,920-byte deltas and a 259,200-byte key
// frame every 2 s. Reported per path: the median, p99 and largest latency,
// CPU time per frame (the whole process, less the thread that paints the
// scripted pictures), and the allocations per frame made by the host's
// threads that are the size of a picture or of a packet (each packet-sized
// one is a copy of the packet). Goals: no picture-sized allocation per frame;
// at most 0.2 ms added to the limit at the median and 1 ms at p99.
//
// The limit hands each picture from one thread to another once; the host
// hands it on three times (to the video thread, to the writer, over the
// socket to the viewer). So between each two of the host's pictures, a bare
// chain of three hand-offs with no work in it passes once, after the same
// idle time, and its p50 and p99 are reported beside (`chain_p50_ms`,
// `chain_p99_ms`).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/bench_accounts.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/proto/media_packet.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "wake_chain.hpp"

namespace {

using pavrel::bench::identity;
using pavrel::bench::Accounts;
using pavrel::bench::accounts;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::size_t kPictureBytes = std::size_t{kWidth} * kHeight * 4;
constexpr std::size_t kDeltaBytes = 25'920;
constexpr std::size_t kKeyBytes = 259'200;
constexpr std::size_t kKeyInterval = 120;  // 2 s at 60 a second
constexpr std::chrono::microseconds kPictureInterval{16'667};
constexpr int kWarmUp = 30;
constexpr int kFrames = 900;  // 15 s measured per path

// Allocations made while counting, by threads other than the benchmark's
// own (the one that paints pictures and the viewer's reader).
std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_picture_sized{0};
std::atomic<std::uint64_t> g_packet_sized{0};
thread_local bool t_uncounted = false;

void note_allocation(std::size_t size) {
  if (t_uncounted || !g_counting.load(std::memory_order_relaxed)) return;
  if (size >= kPictureBytes) {
    g_picture_sized.fetch_add(1, std::memory_order_relaxed);
  } else if (size >= kDeltaBytes) {
    g_packet_sized.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  note_allocation(size);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Arrival times of the pictures the viewer read, for the pacing thread to
// wait on.
class Arrivals {
 public:
  void add(Steady::time_point at) {
    {
      std::lock_guard held(mutex_);
      times_.push_back(at);
    }
    changed_.notify_all();
  }
  std::optional<Steady::time_point> wait(std::size_t index) {
    std::unique_lock held(mutex_);
    if (!changed_.wait_for(held, 5s, [&] { return times_.size() > index || ended_; })) return std::nullopt;
    if (times_.size() <= index) return std::nullopt;
    return times_[index];
  }
  void end() {
    {
      std::lock_guard held(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Steady::time_point> times_;
  bool ended_ = false;
};

struct Figures {
  std::vector<double> latency_ms;
  std::vector<double> chain_ms;  // the bare chain's passes, where there is one
  double cpu_ms_per_frame = 0;
  double picture_sized_per_frame = 0;
  double packet_sized_per_frame = 0;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Paces kWarmUp + kFrames pictures at 60 a second: prepare (untimed), then
// `send` at the picture's moment; the latency runs from there to the
// viewer's read. Where a bare chain is given, one pass of it comes between
// each two pictures. Counting and CPU cover the measured pictures only, and
// the pacing thread's own work only when it is part of the path; the
// chain's threads never.
template <class Prepare, class Send>
std::optional<Figures> pace(Arrivals& arrivals, Prepare prepare, Send send, bool pacer_is_path,
                            pavrel::bench::WakeChain* chain = nullptr) {
  t_uncounted = !pacer_is_path;
  Figures figures;
  auto next = Steady::now() + 50ms;
  double process_start = 0;
  double pacer_start = 0;
  double chain_start = 0;
  for (int i = 0; i < kWarmUp + kFrames; ++i) {
    if (i == kWarmUp) {
      g_picture_sized = 0;
      g_packet_sized = 0;
      g_counting = true;
      process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
      pacer_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      if (chain != nullptr) chain_start = chain->cpu_seconds();
    }
    auto item = prepare(i);
    std::this_thread::sleep_until(next);
    next += kPictureInterval;
    const auto ready = Steady::now();
    send(std::move(item));
    const auto arrived = arrivals.wait(static_cast<std::size_t>(i));
    if (!arrived) {
      g_counting = false;
      t_uncounted = true;
      return std::nullopt;
    }
    if (i >= kWarmUp) figures.latency_ms.push_back(std::chrono::duration<double, std::milli>(*arrived - ready).count());
    if (chain != nullptr) {
      // Halfway to the next picture, so that the chain, like the picture,
      // starts after the processors have been idle a while.
      std::this_thread::sleep_until(ready + kPictureInterval / 2);
      const auto passed = chain->one_pass();
      if (!passed) {
        g_counting = false;
        t_uncounted = true;
        return std::nullopt;
      }
      if (i >= kWarmUp) figures.chain_ms.push_back(*passed * 1000.0);
    }
  }
  g_counting = false;
  t_uncounted = true;
  double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
  if (!pacer_is_path) cpu -= cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - pacer_start;
  if (chain != nullptr) cpu -= chain->cpu_seconds() - chain_start;
  figures.cpu_ms_per_frame = cpu * 1000.0 / kFrames;
  figures.picture_sized_per_frame = static_cast<double>(g_picture_sized.load()) / kFrames;
  figures.packet_sized_per_frame = static_cast<double>(g_packet_sized.load()) / kFrames;
  return figures;
}

// The packets the scripted encoder gives, serialized and framed as the
// video thread sends them.
pavrel::Bytes prepared_frame(bool key) {
  pavrel::VideoPacket packet;
  packet.stream_id = 1;
  packet.key_frame = key;
  packet.pts_micros = 1;
  packet.width = kWidth;
  packet.height = kHeight;
  if (key) packet.parameter_sets = {pavrel::Bytes{0x67, 0x42, 0x00, 0x1f}, pavrel::Bytes{0x68, 0xce, 0x3c, 0x80}};
  packet.sample = pavrel::Bytes(key ? kKeyBytes : kDeltaBytes, 0xab);
  return pavrel::encode_frame(pavrel::FrameKind::Video, *packet.serialize());
}

// The limit: seal and write on one thread, read and open on another.
std::optional<Figures> run_limit(const Accounts& people) {
  auto resolved = pavrel::os::resolve("127.0.0.1", 0);
  auto listener = pavrel::os::Listener::bind(resolved->front());
  if (!listener) return std::nullopt;
  const pavrel::Address address{"127.0.0.1", *listener->local_port()};
  std::optional<pavrel::NoiseStream> host_stream;
  std::thread accepting([&] {
    auto socket = listener->accept();
    if (!socket) return;
    auto stream = pavrel::accept_peer(std::move(*socket), *people.host, 10s);
    if (stream) host_stream.emplace(std::move(*stream));
  });
  auto viewer = pavrel::connect_peer(address, *people.viewer, 10s);
  accepting.join();
  if (!viewer || !host_stream) return std::nullopt;
  auto halves = std::move(*host_stream).split();
  if (!halves) return std::nullopt;
  auto& writer = halves->second;
  (void)writer.set_write_timeout(10s);  // as the host's writer has

  Arrivals arrivals;
  std::thread reading([&] {
    t_uncounted = true;
    pavrel::Bytes buffer;
    for (;;) {
      auto frame = pavrel::read_frame(*viewer, buffer);
      if (!frame) break;
      const auto at = Steady::now();
      benchmark::DoNotOptimize(pavrel::VideoPacket::parse(frame->payload));
      arrivals.add(at);
    }
    arrivals.end();
  });
  const pavrel::Bytes delta = prepared_frame(false);
  const pavrel::Bytes key = prepared_frame(true);
  auto figures = pace(
      arrivals, [&](int i) { return i % kKeyInterval == 0 ? &key : &delta; },
      [&](const pavrel::Bytes* frame) { (void)writer.write(*frame); }, true);
  writer.shutdown();
  reading.join();
  return figures;
}

// The whole host: server, session, video thread and writer, with the real
// viewer session reading and acknowledging.
std::optional<Figures> run_host(const Accounts& people) {
  auto platform = std::make_shared<pavrel::testing::ScriptedPlatform>(pavrel::system_clock(), "Desk");
  pavrel::RemoteWindow window;
  window.id = 7;
  window.title = "Notes";
  window.frame = {0, 0, kWidth, kHeight};
  platform->set_windows({window});
  auto capture = platform->enable_capture();
  auto encoder = platform->enable_encoder();
  encoder->set_sizes(kDeltaBytes, kKeyBytes);
  encoder->set_key_frame_interval(kKeyInterval);
  auto listeners = pavrel::bind_host_listener(41'300);
  if (!listeners) return std::nullopt;
  const pavrel::Address address{"127.0.0.1", listeners->port()};
  auto server = pavrel::start_host_server(std::move(*listeners), people.host, platform, pavrel::HostOptions{});

  pavrel::PeerOptions options;
  options.name = "Viewer";
  auto session = pavrel::Session::open(address, *people.viewer, options);
  if (!session) return std::nullopt;
  auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
  if (!running) return std::nullopt;

  Arrivals arrivals;
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  std::thread reading([&] {
    t_uncounted = true;
    for (;;) {
      auto frame = pavrel::read_frame(running->reader, running->buffer);
      if (!frame) break;
      const auto at = Steady::now();
      auto incoming = pavrel::decode_incoming(frame->kind, frame->payload);
      if (!incoming) continue;
      if (const auto* video = incoming->get_if<pavrel::Incoming::Video>()) {
        arrivals.add(at);
        const pavrel::ControlMessage ack =
            pavrel::ControlMessage::FrameAck{video->packet.stream_id, video->packet.pts_micros};
        (void)running->writer.send(pavrel::WriterItem::Frame{
            pavrel::encode_frame(pavrel::FrameKind::Control, pavrel::encode_control_message(ack))});
      } else if (const auto* control = incoming->get_if<pavrel::Incoming::Control>()) {
        if (control->message.is<pavrel::ControlMessage::StreamOpened>()) {
          std::lock_guard held(mutex);
          opened = true;
          changed.notify_all();
        }
      }
    }
    arrivals.end();
  });
  const pavrel::ControlMessage open = pavrel::ControlMessage::OpenStream{1, window.id, 1.0};
  (void)running->writer.send(
      pavrel::WriterItem::Frame{pavrel::encode_frame(pavrel::FrameKind::Control, pavrel::encode_control_message(open))});
  bool ready = false;
  {
    std::unique_lock held(mutex);
    ready = changed.wait_for(held, 10s, [&] { return opened; });
  }
  pavrel::bench::WakeChain chain;
  std::optional<Figures> figures;
  if (ready && chain.ready()) {
    figures = pace(
        arrivals,
        [&](int) {
          pavrel::CapturedFrame picture;
          picture.width = kWidth;
          picture.height = kHeight;
          picture.stride = std::uint64_t{kWidth} * 4;
          picture.bytes.assign(kPictureBytes, 0x40);
          return picture;
        },
        [&](pavrel::CapturedFrame picture) { capture->push_frame(std::move(picture)); }, false, &chain);
  }
  (void)running->writer.send(pavrel::WriterItem::Close{});
  reading.join();
  server.stop("Sharing stopped.");
  return figures;
}

void report(benchmark::State& state, const Figures& host, const Figures& limit) {
  const double host_p50 = percentile(host.latency_ms, 0.5);
  const double host_p99 = percentile(host.latency_ms, 0.99);
  const double limit_p50 = percentile(limit.latency_ms, 0.5);
  const double limit_p99 = percentile(limit.latency_ms, 0.99);
  state.counters["host_p50_ms"] = host_p50;
  state.counters["host_p99_ms"] = host_p99;
  state.counters["host_max_ms"] = percentile(host.latency_ms, 1.0);
  state.counters["limit_p50_ms"] = limit_p50;
  state.counters["limit_p99_ms"] = limit_p99;
  state.counters["limit_max_ms"] = percentile(limit.latency_ms, 1.0);
  state.counters["added_p50_ms"] = host_p50 - limit_p50;
  state.counters["added_p99_ms"] = host_p99 - limit_p99;
  state.counters["host_cpu_ms_frame"] = host.cpu_ms_per_frame;
  state.counters["limit_cpu_ms_frame"] = limit.cpu_ms_per_frame;
  state.counters["host_picture_allocs_frame"] = host.picture_sized_per_frame;
  state.counters["host_packet_allocs_frame"] = host.packet_sized_per_frame;
  state.counters["limit_packet_allocs_frame"] = limit.packet_sized_per_frame;
  state.counters["frames"] = static_cast<double>(host.latency_ms.size());
  state.counters["chain_p50_ms"] = percentile(host.chain_ms, 0.5);
  state.counters["chain_p99_ms"] = percentile(host.chain_ms, 0.99);
}

void BM_HostFramePath(benchmark::State& state) {
  t_uncounted = true;
  const Accounts people = accounts();
  for (auto _ : state) {
    auto limit = run_limit(people);
    auto host = run_host(people);
    if (!limit || !host) {
      state.SkipWithError("a path did not deliver every picture");
      return;
    }
    report(state, *host, *limit);
  }
}
BENCHMARK(BM_HostFramePath)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
