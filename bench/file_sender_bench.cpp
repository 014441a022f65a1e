// Sending 1 GiB of an offered file from the host to a viewer over loopback:
// the host's sending (read, SHA-256, one chunk at a time through the session
// writer with send_record_and_wait) into the viewer's Session, which hashes
// what arrives, against the least the same bytes cost on one thread: framing,
// sealing into records, opening them and hashing them (goal: at least 0.8x).

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/bare_evp.hpp"
#include "pavrel/testing/greeted_viewer.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/host/files/file_sender.hpp"
#include "pavrel/core/host/host_writer.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "pavrel/testing/identity.hpp"

namespace {

using namespace pavrel;
using namespace std::chrono_literals;

constexpr std::size_t kChunk = kFileChunkSize;
constexpr std::uint64_t kChunks = 4096;  // 1 GiB

Bytes chunk_bytes() {
  Bytes bytes(kChunk);
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

std::string digest_hex(pavrel::bench::BareSha256& state) { return state.finish_hex(); }

using pavrel::testing::identity;

// The host's end of one loopback connection: answers the viewer's hello,
// then runs the host session's writer; whatever the viewer sends is drained.
struct LoopbackHost {
  std::thread accepting;
  std::thread writing;
  std::thread draining;
  std::optional<OneshotReceiver<WriterSender>> accepted;

  void start(AccountHandle& account, os::Listener& listener) {
    auto [ready, ready_signal] = make_oneshot<WriterSender>();
    accepted = std::move(ready_signal);
    accepting = std::thread([this, &account, &listener, ready = std::move(ready)]() mutable {
      auto greeted = bench::accept_greeted_viewer(listener, account);
      if (!greeted) return;
      Bytes buffer = std::move(greeted->buffer);
      auto halves = std::move(greeted->stream).split();
      if (!halves) return;
      auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
      writing = std::thread(run_host_writer, std::move(queue), std::move(halves->second));
      draining = std::thread([reader = std::move(halves->first), buffer = std::move(buffer)]() mutable {
        while (read_frame(reader, buffer)) {
        }
      });
      std::move(ready).send(std::move(sender));
    });
  }
  std::optional<WriterSender> wait_ready() {
    auto sender = accepted->recv();
    accepting.join();
    if (!sender) return std::nullopt;
    return std::move(*sender);
  }
  // The writer ends when its last sender is dropped, the drain when the
  // viewer's session closes: both are gone before the host is.
  ~LoopbackHost() {
    if (accepting.joinable()) accepting.join();
    if (writing.joinable()) writing.join();
    if (draining.joinable()) draining.join();
  }
};

void BM_SendOfferedFileOverLoopback(benchmark::State& state) {
  const auto viewer_id = identity(1);
  const auto host_id = identity(2);
  AccountLog log = AccountLog::new_root("account", viewer_id, "Viewer", "windows", 1'700'000'000);
  (void)log.apply(log.sign_add(viewer_id, Member::from_identity(host_id, "Host", "windows"), 1'700'000'001));
  auto viewer = AccountHandle::create(viewer_id, log, std::nullopt, {}, {});
  auto host = AccountHandle::create(host_id, log, std::nullopt, {}, {});
  auto resolved = os::resolve("127.0.0.1", 0);
  auto listener = os::Listener::bind(resolved->front());
  LoopbackHost loopback;
  loopback.start(*host, *listener);
  PeerOptions options;
  options.name = "Viewer";
  auto session = Session::open(Address{"127.0.0.1", *listener->local_port()}, *viewer, options);
  auto writer = loopback.wait_ready();
  if (!session || !writer) {
    state.SkipWithError("the loopback session did not open");
    return;
  }
  auto platform = std::make_shared<testing::ScriptedPlatform>();
  platform->set_open("/host/big.bin", testing::ScriptedOpen{std::nullopt, chunk_bytes(), 0ns, std::nullopt, kChunks});
  const std::vector<std::filesystem::path> paths{"/host/big.bin"};

  for (auto _ : state) {
    auto [answers, answer_receiver] = make_channel<OfferAnswer>();
    SendOutcome outcome;
    std::thread sending([&, receiver = std::move(answer_receiver)]() mutable {
      OwnedThreads openers("file openers");
      outcome = send_offered_files(paths, FileSending{*writer, "Host", 60s, platform, {}, system_clock()}, receiver,
                                   openers);
    });
    pavrel::bench::BareSha256 hash;
    for (;;) {
      auto item = session->receive();
      if (!item) {
        state.SkipWithError(item.error().message().c_str());
        break;
      }
      if (const auto* data = item->get_if<Incoming::FileData>()) {
        hash.update(data->bytes.data(), data->bytes.size());
        continue;
      }
      const auto* control = item->get_if<Incoming::Control>();
      if (control == nullptr) continue;
      if (const auto* end = control->message.get_if<ControlMessage::FileEnd>()) {
        if (end->sha256 != digest_hex(hash)) state.SkipWithError("the hash did not match");
        answers.send(OfferAnswer::Saved{});
        break;
      }
    }
    sending.join();
    if (outcome.error || outcome.bytes != kChunk * kChunks) state.SkipWithError("the sending failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
  writer->send(WriterItem::Close{});
  writer.reset();
  if (loopback.writing.joinable()) loopback.writing.join();
  if (loopback.draining.joinable()) loopback.draining.join();
}

void BM_FrameSealOpenHashLimit(benchmark::State& state) {
  noise::SecretKey one;
  noise::SecretKey two;
  for (std::size_t i = 0; i < 32; ++i) {
    one.data()[i] = static_cast<std::uint8_t>(i);
    two.data()[i] = static_cast<std::uint8_t>(100 + i);
  }
  NoiseTransport sending{noise::CipherState{one}, noise::CipherState{two}};
  NoiseTransport receiving{noise::CipherState{two}, noise::CipherState{one}};
  const Bytes chunk = chunk_bytes();
  Bytes sealed;
  Bytes opened;
  for (auto _ : state) {
    pavrel::bench::BareSha256 hash;
    for (std::uint64_t n = 0; n < kChunks; ++n) {
      const Bytes frame = encode_frame(FrameKind::FileData, chunk);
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
      hash.update(opened.data() + 5, opened.size() - 5);
    }
    benchmark::DoNotOptimize(digest_hex(hash));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
}

}  // namespace

BENCHMARK(BM_SendOfferedFileOverLoopback)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSealOpenHashLimit)->Iterations(3)->Unit(benchmark::kMillisecond);
