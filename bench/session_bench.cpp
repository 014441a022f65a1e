// Video frames sent by a host's writer thread over loopback and received by
// the viewer's Session::receive (which acknowledges each one), against the
// least the channel must spend on the same bytes: sealing them into records
// and opening them again. At 100 KB (a picture), 4 MB (a 4K key frame) and
// 1 KB (input-sized). Each also counts the allocations of 4 KiB or more per
// frame in the steady state, on every thread of both ends; the picture
// handed to the caller owns its buffer and is one of them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/greeted_viewer.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace {

// Allocations of at least this size count.
constexpr std::size_t kCountedSize = 4096;
std::atomic<std::uint64_t> large_allocations{0};
// The benchmark's own copies of the picture it queues are not the channel's.
thread_local bool not_counted = false;

void* allocate(std::size_t size) {
  if (size >= kCountedSize && !not_counted) large_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace pavrel;
using namespace std::chrono_literals;

Bytes video_frame(std::size_t picture_bytes) {
  VideoPacket packet;
  packet.stream_id = 1;
  packet.width = 1280;
  packet.height = 720;
  packet.sample.assign(picture_bytes, 0x21);
  return encode_frame(FrameKind::Video, *packet.serialize());
}

// The benchmark's copy of a picture for the writer's queue.
WriterItem queued(const Bytes& frame) {
  not_counted = true;
  WriterItem item = WriterItem::Frame{frame};
  not_counted = false;
  return item;
}

void count_per_frame(benchmark::State& state, std::uint64_t allocations_before) {
  const auto allocations = large_allocations.load() - allocations_before;
  state.counters["allocs_4k_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

using pavrel::testing::identity;

// A host on another thread: accepts one viewer, answers its hello, then
// sends whatever the benchmark queues through a session writer and drains
// the acknowledgements.
struct LoopbackHost {
  std::thread accepting;
  std::thread writing;
  std::thread draining;
  std::optional<WriterSender> writer;

  void start(AccountHandle& account, os::Listener& listener) {
    auto [ready, ready_signal] = make_oneshot<WriterSender>();
    accepting = std::thread([this, &account, &listener, ready = std::move(ready)]() mutable {
      auto greeted = bench::accept_greeted_viewer(listener, account);
      if (!greeted) return;
      Bytes buffer = std::move(greeted->buffer);
      auto halves = std::move(greeted->stream).split();
      if (!halves) return;
      auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
      writing = std::thread(run_session_writer, std::move(halves->second), std::move(queue));
      draining = std::thread([reader = std::move(halves->first), buffer = std::move(buffer)]() mutable {
        while (read_frame(reader, buffer)) {
        }
      });
      std::move(ready).send(std::move(sender));
    });
    accepted = std::move(ready_signal);
  }

  bool wait_ready() {
    auto sender = accepted->recv();
    accepting.join();
    if (!sender) return false;
    writer.emplace(std::move(*sender));
    return true;
  }

  void stop() {
    if (writer) writer->send(WriterItem::Close{});
    writer.reset();
    if (writing.joinable()) writing.join();
    if (draining.joinable()) draining.join();
  }

  ~LoopbackHost() {
    if (accepting.joinable()) accepting.join();
    stop();
  }

  std::optional<OneshotReceiver<WriterSender>> accepted;
};

void BM_SessionVideoFrames(benchmark::State& state) {
  const auto viewer_id = identity(1);
  const auto host_id = identity(2);
  AccountLog log = AccountLog::new_root("account", viewer_id, "Viewer", "windows", 1'700'000'000);
  (void)log.apply(log.sign_add(viewer_id, Member::from_identity(host_id, "Host", "windows"), 1'700'000'001));
  auto viewer = AccountHandle::create(viewer_id, log, std::nullopt, {}, {});
  auto host = AccountHandle::create(host_id, log, std::nullopt, {}, {});

  auto resolved = os::resolve("127.0.0.1", 0);
  auto listener = os::Listener::bind(resolved->front());
  const Address address{"127.0.0.1", *listener->local_port()};
  LoopbackHost loopback;
  loopback.start(*host, *listener);
  PeerOptions options;
  options.name = "Viewer";
  auto session = Session::open(address, *viewer, options);
  if (!session || !loopback.wait_ready()) {
    state.SkipWithError("the loopback session did not open");
    return;
  }

  const Bytes frame = video_frame(static_cast<std::size_t>(state.range(0)));
  loopback.writer->send(queued(frame));  // one picture always in flight
  // Up to the steady state: every buffer on the path has grown to its size.
  for (int i = 0; i < 16; ++i) {
    loopback.writer->send(queued(frame));
    if (!session->receive()) {
      state.SkipWithError("a warm-up frame was lost");
      return;
    }
  }
  const auto allocations_before = large_allocations.load();
  for (auto _ : state) {
    loopback.writer->send(queued(frame));
    auto item = session->receive();
    if (!item) {
      state.SkipWithError(item.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(item);
  }
  count_per_frame(state, allocations_before);
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  loopback.stop();
}

void BM_SealAndOpenLimit(benchmark::State& state) {
  noise::SecretKey one;
  noise::SecretKey two;
  for (std::size_t i = 0; i < 32; ++i) {
    one.data()[i] = static_cast<std::uint8_t>(i);
    two.data()[i] = static_cast<std::uint8_t>(100 + i);
  }
  NoiseTransport sending{noise::CipherState{one}, noise::CipherState{two}};
  NoiseTransport receiving{noise::CipherState{two}, noise::CipherState{one}};
  const Bytes frame = video_frame(static_cast<std::size_t>(state.range(0)));
  // Sealed into one buffer and opened into another, both reused.
  Bytes sealed;
  Bytes opened;
  const auto allocations_before = large_allocations.load();
  for (auto _ : state) {
    if (!sending.seal_into(frame, sealed)) {
      state.SkipWithError("sealing failed");
      break;
    }
    opened.clear();
    for (std::size_t at = 0; at < sealed.size();) {
      const std::size_t length = (std::size_t{sealed[at]} << 8) | sealed[at + 1];
      if (!receiving.open_record_into(std::span<const std::uint8_t>(sealed).subspan(at + 2, length), opened)) {
        state.SkipWithError("opening failed");
        break;
      }
      at += 2 + length;
    }
    benchmark::DoNotOptimize(opened.data());
  }
  count_per_frame(state, allocations_before);
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

}  // namespace

// Each size's pair side by side: a picture, a 4K key frame, an input event.
BENCHMARK(BM_SessionVideoFrames)->Arg(100'000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealAndOpenLimit)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionVideoFrames)->Arg(4'000'000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealAndOpenLimit)->Arg(4'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionVideoFrames)->Arg(1'000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealAndOpenLimit)->Arg(1'000)->Unit(benchmark::kMicrosecond);
