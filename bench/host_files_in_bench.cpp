// 1 GiB from a viewer to the host: the offer, the contents in 256 KiB
// FileData frames sent one at a time by the viewer's own send_file_chunk, over
// loopback through the real host server into a folder, each written, hashed,
// flushed and kept. Beside it the limit on the same bytes: sealing and
// opening them in records as the channel does, then writing, hashing and
// flushing them into a file (goal: the transfer at least 0.8x the limit).
// peak_rss_mb is the process's peak resident memory after each benchmark;
// the host holds at most its 4 MiB read budget plus one frame of file bytes.

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/bare_evp.hpp"
#include "pavrel/testing/bench_accounts.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/os/file_calls.hpp"
#include "pavrel/core/viewer/transfer/send_files.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace {

using pavrel::bench::free_port;

namespace fs = std::filesystem;

constexpr std::size_t kChunk = pavrel::kSendChunkSize;
constexpr std::size_t kChunks = 4096;  // 1 GiB
constexpr std::size_t kRecord = 65'519;  // the channel's largest plaintext

struct Fixture {
  fs::path folder;
  std::vector<std::uint8_t> chunk;
  std::string hash;
  std::shared_ptr<pavrel::AccountHandle> viewer;
  std::shared_ptr<pavrel::AccountHandle> host;

  Fixture() {
    folder = fs::temp_directory_path() / ("pavrel-bench-files-in-" + std::to_string(randombytes_random()));
    fs::create_directories(folder / "Downloads");
    chunk.resize(kChunk);
    randombytes_buf(chunk.data(), chunk.size());
    pavrel::bench::BareSha256 state;
    for (std::size_t i = 0; i < kChunks; ++i) state.update(chunk.data(), chunk.size());
    hash = state.finish_hex();

    auto made = pavrel::bench::accounts();
    viewer = std::move(made.viewer);
    host = std::move(made.host);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void report_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The next control message, skipping every other frame.
std::optional<pavrel::ControlMessage> next_message(pavrel::RunningSession& running) {
  for (;;) {
    auto frame = pavrel::read_frame(running.reader, running.buffer);
    if (!frame) return std::nullopt;
    auto incoming = pavrel::decode_incoming(frame->kind, frame->payload);
    if (!incoming) continue;
    if (const auto* control = incoming->get_if<pavrel::Incoming::Control>()) return control->message;
  }
}

void queue(pavrel::RunningSession& running, const pavrel::ControlMessage& message) {
  (void)running.writer.send(pavrel::WriterItem::Frame{
      pavrel::encode_frame(pavrel::FrameKind::Control, pavrel::encode_control_message(message))});
}

void BM_ViewerToHostFileData(benchmark::State& state) {
  Fixture& f = fixture();
  auto listeners = pavrel::bind_host_listener(free_port());
  if (!listeners) {
    state.SkipWithError("no listener");
    return;
  }
  const pavrel::Address address{"127.0.0.1", listeners->port()};
  auto platform = std::make_shared<pavrel::testing::ScriptedPlatform>(pavrel::system_clock(), "Desk");
  platform->set_file_folders(pavrel::FileFolders{f.folder / "Downloads", f.folder / "Pasted", f.folder / "Offered"});
  auto server = pavrel::start_host_server(std::move(*listeners), f.host, platform, pavrel::HostOptions{});
  pavrel::PeerOptions options;
  options.name = "Viewer";
  auto session = pavrel::Session::open(address, *f.viewer, options);
  if (!session) {
    state.SkipWithError("no session");
    return;
  }
  auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
  if (!running) {
    state.SkipWithError("no writer");
    return;
  }
  const pavrel::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  for (auto _ : state) {
    queue(*running, pavrel::ControlMessage::FileOffer{
                        pavrel::FileOffer{{{"big.bin", static_cast<std::int64_t>(kChunk * kChunks)}},
                                          pavrel::FileDestination::downloads}});
    auto accepted = next_message(*running);
    if (!accepted || !accepted->is<pavrel::ControlMessage::FileAccepted>()) {
      state.SkipWithError("offer refused");
      break;
    }
    for (std::size_t i = 0; i < kChunks; ++i) {
      if (pavrel::send_file_chunk(running->writer, f.chunk, cancel) != pavrel::ChunkOutcome::Written) {
        state.SkipWithError("chunk not written");
      }
    }
    queue(*running, pavrel::ControlMessage::FileEnd{f.hash});
    auto saved = next_message(*running);
    const auto* name = saved ? saved->get_if<pavrel::ControlMessage::FileSaved>() : nullptr;
    if (name == nullptr) {
      state.SkipWithError("not saved");
      break;
    }
    state.PauseTiming();
    fs::remove(f.folder / "Downloads" / name->name);
    state.ResumeTiming();
  }
  (void)running->writer.send(pavrel::WriterItem::Close{});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
  report_memory(state);
}

// Seal and open each record as the channel's two ends do, then write, hash
// and flush as the receiver does: what no transfer can beat on this machine.
void BM_SealOpenWriteHash(benchmark::State& state) {
  Fixture& f = fixture();
  auto& calls = pavrel::os::system_file_calls();
  const fs::path path = f.folder / "plain.bin";
  std::uint8_t key[32];
  randombytes_buf(key, sizeof key);
  pavrel::bench::BareAead sealing(key);
  pavrel::bench::BareAead opening(key);
  std::vector<std::uint8_t> sealed(kRecord + 16);
  std::vector<std::uint8_t> opened(kChunk);
  for (auto _ : state) {
    auto file = calls.create_new(path, false);
    if (!file) {
      state.SkipWithError("create failed");
      break;
    }
    pavrel::bench::BareSha256 hash;
    std::uint64_t counter = 0;
    for (std::size_t i = 0; i < kChunks; ++i) {
      for (std::size_t at = 0; at < kChunk; at += kRecord) {
        const std::size_t n = std::min(kRecord, kChunk - at);
        sealing.seal(counter, f.chunk.data() + at, n, sealed.data());
        if (!opening.open(counter, sealed.data(), n, opened.data() + at)) state.SkipWithError("open failed");
        ++counter;
      }
      if (!(*file)->write_all(opened)) state.SkipWithError("write failed");
      hash.update(opened.data(), opened.size());
    }
    const auto digest = hash.finish();
    benchmark::DoNotOptimize(digest);
    if (!(*file)->flush() || !(*file)->close()) state.SkipWithError("flush failed");
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
  report_memory(state);
}

// The limit runs first, so that the transfer's peak memory shows as growth.
BENCHMARK(BM_SealOpenWriteHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ViewerToHostFileData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
