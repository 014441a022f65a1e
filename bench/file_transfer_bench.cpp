// Files between a viewer and its host over loopback: a 256 MiB file sent
// from disk (read in 256 KiB chunks, hashed, one chunk queued at a time) and
// a 256 MiB file brought to disk (hashed and written chunk by chunk), each
// beside a session moving the same FileData frames without reading a file,
// hashing or writing one. The host is the tests' scripted host, which only
// drains or writes the frames. Goal: each transfer at least 0.7x the speed
// of its bare session. Beside the bring, the same bytes written to the disk
// and flushed, the disk's own bound on it.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/os/file_calls.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"
#include "pavrel/core/viewer/transfer/send_files.hpp"
#include "pavrel/core/viewer/transfer/transfer_session.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_host.hpp"

namespace {

using namespace pavrel;
namespace fs = std::filesystem;
using CM = ControlMessage;

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;
constexpr std::size_t kChunk = kSendChunkSize;
constexpr std::size_t kChunks = 1024;  // 256 MiB
constexpr std::uint64_t kFileSize = std::uint64_t{kChunk} * kChunks;

AccountLog shared_log() {
  return testing::LogBuilder(testing::identity(kViewer), "account").add(testing::identity(kHost)).log();
}

// The file's contents: one 256 KiB pattern over and over.
const Bytes& chunk_bytes() {
  static const Bytes bytes = [] {
    Bytes b(kChunk);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
  }();
  return bytes;
}

const std::string& file_hash() {
  static const std::string hex = [] {
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    for (std::size_t i = 0; i < kChunks; ++i) crypto_hash_sha256_update(&hash, chunk_bytes().data(), kChunk);
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    char text[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(text, sizeof text, digest, sizeof digest);
    return std::string(text, crypto_hash_sha256_BYTES * 2);
  }();
  return hex;
}

FileOffer the_offer() { return FileOffer{{{"big.bin", static_cast<std::int64_t>(kFileSize)}}, FileDestination::downloads}; }

// A folder of this run, removed afterwards.
struct ScratchFolder {
  ScratchFolder() : path(fresh_folder_in(fs::temp_directory_path() / "pavrel-transfer-bench")) {
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// The scripted host and the viewer's way to it.
struct Loopback {
  testing::ScriptedHost host{kHost, shared_log()};
  DialInfo dial;

  Loopback() {
    dial.address = host.address();
    dial.peer_options = PeerOptions::create();
    dial.peer_options.name = "Viewer";
    dial.account = testing::handle_for(testing::identity(kViewer), shared_log());
    dial.host_key = testing::identity(kHost).noise_public_key();
  }
};

// The host's side of a bring: the token's offer, then every chunk as one
// FileData frame, the end and the viewer's answer.
bool host_serves_file(testing::ScriptedHost& host) {
  auto peer = host.accept();
  if (!peer) return false;
  auto fetch = peer->next_message();
  if (!fetch || !fetch->is<CM::FetchFiles>()) return false;
  if (!peer->send(CM::FileOffer{the_offer()})) return false;
  auto accepted = peer->next_message();
  if (!accepted || !accepted->is<CM::FileAccepted>()) return false;
  const Bytes frame = encode_frame(FrameKind::FileData, chunk_bytes());
  for (std::size_t i = 0; i < kChunks; ++i) {
    if (!peer->write(frame)) return false;
  }
  if (!peer->send(CM::FileEnd{file_hash()})) return false;
  auto answer = peer->next_message();
  return answer && answer->is<CM::FileSaved>();
}

// The host's side of a send: takes the offer, drains the frames up to the
// end and says the file was saved.
bool host_takes_file(testing::ScriptedHost& host) {
  auto peer = host.accept();
  if (!peer) return false;
  auto offer = peer->next_message();
  if (!offer || !offer->is<CM::FileOffer>()) return false;
  if (!peer->send(CM::FileAccepted{})) return false;
  auto end = peer->next_message();  // skips the FileData frames
  if (!end || !end->is<CM::FileEnd>()) return false;
  return peer->send(CM::FileSaved{"big.bin"});
}

// Runs the host's side on its own thread for one iteration.
template <class Host>
class HostThread {
 public:
  HostThread(testing::ScriptedHost& host, Host serve) : thread_([this, &host, serve] { ok_ = serve(host); }) {}
  bool join() {
    thread_.join();
    return ok_;
  }

 private:
  bool ok_ = false;
  std::thread thread_;
};

void count_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_BringFile(benchmark::State& state) {
  // Marking is the platform's; here every file counts as marked.
  const MarkDownloaded mark_nothing = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
  Loopback loopback;
  ScratchFolder scratch;
  (void)file_hash();
  for (auto _ : state) {
    HostThread host(loopback.host, host_serves_file);
    const fs::path target = scratch.path / "in";
    const TransferResult result =
        bring_offered_files(loopback.dial, "tok", target, kBringLimit, mark_nothing, TransferProgress{});
    const bool served = host.join();
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(target, ignored);
    state.ResumeTiming();
    if (!result.is<TransferResult::Done>() || !served) {
      state.SkipWithError("the file was not brought");
      break;
    }
  }
  count_bytes(state);
}

// The same frames read off the same kind of session and dropped.
void BM_BringFramesBare(benchmark::State& state) {
  Loopback loopback;
  (void)file_hash();
  for (auto _ : state) {
    HostThread host(loopback.host, host_serves_file);
    auto session = open_transfer_session(loopback.dial);
    bool ended = false;
    std::uint64_t bytes = 0;
    if (session) {
      const TransferProgress progress;
      send_transfer_message(*session, CM::FetchFiles{"tok"});
      for (;;) {
        TransferItem item = next_transfer_item(*session, progress);
        if (std::holds_alternative<TransferResult>(item)) break;
        if (const auto* data = std::get_if<Bytes>(&item)) {
          bytes += data->size();
          continue;
        }
        const auto& message = std::get<ControlMessage>(item);
        if (message.is<CM::FileOffer>()) send_transfer_message(*session, CM::FileAccepted{});
        if (message.is<CM::FileEnd>()) {
          send_transfer_message(*session, CM::FileSaved{"big.bin"});
          ended = true;
          break;
        }
      }
      session->close();
    }
    const bool served = host.join();
    if (!ended || !served || bytes != kFileSize) {
      state.SkipWithError("the frames did not all arrive");
      break;
    }
  }
  count_bytes(state);
}

// The least a bring can cost on this disk: the same bytes written from
// memory in the same chunks and flushed to the disk once, with no session,
// hash or second thread. A bring keeps a file only once it is on the disk,
// so no bring beats this; on a disk slower than the session it bounds the
// bring more tightly than the bare session does.
void BM_DurableWriteBare(benchmark::State& state) {
  ScratchFolder scratch;
  auto& calls = os::system_file_calls();
  const fs::path path = scratch.path / "plain.bin";
  for (auto _ : state) {
    auto file = calls.create_new(path, false);
    bool written = file.has_value();
    for (std::size_t i = 0; i < kChunks && written; ++i) written = (*file)->write_all(chunk_bytes()).has_value();
    written = written && (*file)->flush().has_value() && (*file)->close().has_value();
    state.PauseTiming();
    std::error_code ignored;
    fs::remove(path, ignored);
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("the file was not written");
      break;
    }
  }
  count_bytes(state);
}

void BM_SendFile(benchmark::State& state) {
  Loopback loopback;
  ScratchFolder scratch;
  const fs::path source = scratch.path / "big.bin";
  {
    std::ofstream out(source, std::ios::binary);
    for (std::size_t i = 0; i < kChunks; ++i) {
      out.write(reinterpret_cast<const char*>(chunk_bytes().data()), static_cast<std::streamsize>(kChunk));
    }
  }
  const std::vector<fs::path> paths{source};
  for (auto _ : state) {
    HostThread host(loopback.host, host_takes_file);
    const TransferResult result = send_files(loopback.dial, paths, FileDestination::downloads, TransferProgress{});
    const bool taken = host.join();
    if (!result.is<TransferResult::Done>() || !taken) {
      state.SkipWithError("the file was not sent");
      break;
    }
  }
  count_bytes(state);
}

// The same frames written the same way, one queued at a time, from memory:
// no file read and no hash.
void BM_SendFramesBare(benchmark::State& state) {
  Loopback loopback;
  for (auto _ : state) {
    HostThread host(loopback.host, host_takes_file);
    auto session = open_transfer_session(loopback.dial);
    bool saved = false;
    if (session) {
      const TransferProgress progress;
      send_transfer_message(*session, CM::FileOffer{the_offer()});
      TransferItem accepted = next_transfer_item(*session, progress);
      const auto* message = std::get_if<ControlMessage>(&accepted);
      if (message != nullptr && message->is<CM::FileAccepted>()) {
        bool written = true;
        for (std::size_t i = 0; i < kChunks && written; ++i) {
          written = send_file_chunk(session->running.writer, chunk_bytes(), progress.cancel) == ChunkOutcome::Written;
        }
        send_transfer_message(*session, CM::FileEnd{"-"});
        TransferItem answer = next_transfer_item(*session, progress);
        const auto* reply = std::get_if<ControlMessage>(&answer);
        saved = written && reply != nullptr && reply->is<CM::FileSaved>();
      }
      session->close();
    }
    const bool taken = host.join();
    if (!saved || !taken) {
      state.SkipWithError("the frames were not all taken");
      break;
    }
  }
  count_bytes(state);
}

}  // namespace

// Each transfer beside its bare session.
BENCHMARK(BM_SendFile)->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendFramesBare)->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BringFile)->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BringFramesBare)->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableWriteBare)->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
