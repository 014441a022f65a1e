// Video frames of 100 KB sent by a host's writer thread over loopback and
// received by the viewer's Session::receive (which acknowledges each one),
// against the least the channel must spend on the same bytes: sealing them
// into records and opening them again.

#include <benchmark/benchmark.h>

#include <thread>

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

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

DeviceIdentity identity(std::uint8_t number) {
  DeviceIdentity::Key seed{};
  seed.fill(number);
  return DeviceIdentity::from_seed(seed);
}

// A host on another thread: accepts one viewer, answers its hello, then
// sends whatever the benchmark queues through a session writer and drains
// the acknowledgements.
struct LoopbackHost {
  std::thread accepting;
  std::thread draining;
  std::optional<Sender<WriterItem>> writer;

  void start(AccountHandle& account, os::Listener& listener) {
    auto [ready, ready_signal] = make_oneshot<Sender<WriterItem>>();
    accepting = std::thread([this, &account, &listener, ready = std::move(ready)]() mutable {
      auto socket = listener.accept();
      if (!socket) return;
      auto stream = accept_peer(std::move(*socket), account, 10s);
      if (!stream) return;
      Bytes buffer;
      for (;;) {
        auto frame = read_frame(*stream, buffer);
        if (!frame) return;
        auto message = decode_control_message(frame->payload);
        if (message && message->is<ControlMessage::Hello>()) break;
      }
      Hello hello;
      hello.machineName = "Host";
      if (!stream->write(encode_frame(FrameKind::Control, encode_control_message(ControlMessage::Hello{hello})))) return;
      auto halves = std::move(*stream).split();
      if (!halves) return;
      auto [sender, queue] = make_channel<WriterItem>();
      std::thread(run_session_writer, std::move(halves->second), std::move(queue)).detach();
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
    if (draining.joinable()) draining.join();
  }

  std::optional<OneshotReceiver<Sender<WriterItem>>> accepted;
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

  const Bytes frame = video_frame();
  loopback.writer->send(WriterItem::Frame{frame});  // one picture always in flight
  for (auto _ : state) {
    loopback.writer->send(WriterItem::Frame{frame});
    auto item = session->receive();
    if (!item) {
      state.SkipWithError(item.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(item);
  }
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
  const Bytes frame = video_frame();
  for (auto _ : state) {
    auto records = sending.seal(frame);
    Bytes buffer = std::move(*records);
    while (auto record = take_record(buffer)) {
      if (!*record) break;
      auto plaintext = receiving.open_record(**record);
      benchmark::DoNotOptimize(plaintext);
    }
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

}  // namespace

BENCHMARK(BM_SessionVideoFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealAndOpenLimit)->Unit(benchmark::kMicrosecond);
