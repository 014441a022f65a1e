// Video packets of 100 KB sent by a host over loopback, through a running
// viewer link's thread into a portal's event channel, against the least the
// viewer must spend on the same bytes: reading the frames off the session
// (read_frame) and decoding them (decode_incoming) on the benchmark's thread.

#include <benchmark/benchmark.h>

#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/greeted_viewer.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/testing/identity.hpp"

namespace {

using namespace pavrel;
using namespace std::chrono_literals;

constexpr std::size_t kPictureBytes = 100'000;

Bytes video_frame() {
  VideoPacket packet;
  packet.stream_id = 1;
  packet.width = 1280;
  packet.height = 720;
  packet.sample.assign(kPictureBytes, 0x21);
  return encode_frame(FrameKind::Video, *packet.serialize());
}

using pavrel::testing::identity;

struct Accounts {
  std::shared_ptr<AccountHandle> viewer;
  std::shared_ptr<AccountHandle> host;
};

Accounts accounts() {
  const auto viewer_id = identity(1);
  const auto host_id = identity(2);
  AccountLog log = AccountLog::new_root("account", viewer_id, "Viewer", "windows", 1'700'000'000);
  (void)log.apply(log.sign_add(viewer_id, Member::from_identity(host_id, "Host", "windows"), 1'700'000'001));
  return {AccountHandle::create(viewer_id, log, std::nullopt, {}, {}),
          AccountHandle::create(host_id, log, std::nullopt, {}, {})};
}

// A host on another thread: accepts one viewer, answers its hello, then
// sends whatever the benchmark queues through a session writer while it
// drains what the viewer sends.
class LoopbackHost {
 public:
  explicit LoopbackHost(AccountHandle& account) {
    auto resolved = os::resolve("127.0.0.1", 0);
    listener_.emplace(std::move(*os::Listener::bind(resolved->front())));
    address = Address{"127.0.0.1", *listener_->local_port()};
    auto [ready, ready_signal] = make_oneshot<WriterSender>();
    ready_.emplace(std::move(ready_signal));
    accepting_ = std::thread([this, &account, ready = std::move(ready)]() mutable {
      auto greeted = bench::accept_greeted_viewer(*listener_, account);
      if (!greeted) return;
      Bytes buffer = std::move(greeted->buffer);
      auto halves = std::move(greeted->stream).split();
      if (!halves) return;
      auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
      writing_ = std::thread(run_session_writer, std::move(halves->second), std::move(queue));
      draining_ = std::thread([reader = std::move(halves->first), buffer = std::move(buffer)]() mutable {
        while (read_frame(reader, buffer)) {
        }
      });
      std::move(ready).send(std::move(sender));
    });
  }

  bool wait_ready() {
    auto sender = ready_->recv();
    accepting_.join();
    if (!sender) return false;
    writer.emplace(std::move(*sender));
    return true;
  }

  ~LoopbackHost() {
    if (accepting_.joinable()) accepting_.join();
    if (writer) writer->send(WriterItem::Close{});
    writer.reset();
    if (writing_.joinable()) writing_.join();
    if (draining_.joinable()) draining_.join();
  }

  Address address;
  std::optional<WriterSender> writer;

 private:
  std::optional<os::Listener> listener_;
  std::optional<OneshotReceiver<WriterSender>> ready_;
  std::thread accepting_;
  std::thread writing_;
  std::thread draining_;
};

void BM_LinkVideoToPortal(benchmark::State& state) {
  Accounts both = accounts();
  LoopbackHost host(*both.host);
  LinkConfig config = LinkConfig::create();
  auto link = ViewerLink::start(host.address, both.viewer, config);
  auto portal = link->open_portal(10, 1.0);
  if (!host.wait_ready()) {
    state.SkipWithError("the loopback session did not open");
    return;
  }
  const Bytes frame = video_frame();
  // Pictures sent before the portal's stream opened are dropped; from the
  // first that arrives on, one picture is always in flight.
  for (;;) {
    host.writer->send(WriterItem::Frame{frame});
    auto event = portal.events().recv_until(std::chrono::steady_clock::now() + 50ms);
    if (event && event->is<PortalEvent::Video>()) break;
  }
  host.writer->send(WriterItem::Frame{frame});
  for (auto _ : state) {
    host.writer->send(WriterItem::Frame{frame});
    auto event = portal.events().recv_until(std::chrono::steady_clock::now() + 10s);
    if (!event || !event->is<PortalEvent::Video>()) {
      state.SkipWithError("a picture did not arrive");
      break;
    }
    benchmark::DoNotOptimize(event);
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  link->stop();
}

void BM_ReadFrameAndDecodeLimit(benchmark::State& state) {
  Accounts both = accounts();
  LoopbackHost host(*both.host);
  PeerOptions options;
  options.name = "Viewer";
  auto session = Session::open(host.address, *both.viewer, options);
  if (!session || !host.wait_ready()) {
    state.SkipWithError("the loopback session did not open");
    return;
  }
  auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
  if (!running) {
    state.SkipWithError("the writer did not start");
    return;
  }
  const Bytes frame = video_frame();
  host.writer->send(WriterItem::Frame{frame});
  for (auto _ : state) {
    host.writer->send(WriterItem::Frame{frame});
    auto read = read_frame(running->reader, running->buffer);
    if (!read) {
      state.SkipWithError(read.error().message().c_str());
      break;
    }
    auto item = decode_incoming(read->kind, read->payload);
    benchmark::DoNotOptimize(item);
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  running->writer.send(WriterItem::Close{});
}

}  // namespace

BENCHMARK(BM_LinkVideoToPortal)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadFrameAndDecodeLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);
