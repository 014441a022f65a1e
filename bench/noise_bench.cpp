// Sealing and opening full records against OpenSSL's bare EVP
// ChaCha20-Poly1305 on the same buffers (goal: at least 0.9 of its speed),
// and a whole connect with handshake and admission over loopback with a
// three-member log (goal: median at most 2 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "in_turns.hpp"
#include "pavrel/testing/bare_evp.hpp"
#include "pavrel/testing/bench_accounts.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace {

using pavrel::bench::identity;

using Clock = std::chrono::steady_clock;
using pavrel::Bytes;

pavrel::noise::SecretKey test_key() {
  pavrel::noise::SecretKey key;
  for (std::size_t i = 0; i < 32; ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  return key;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SealRecordVsRawAead(benchmark::State& state) {
  const auto key = test_key();
  pavrel::NoiseTransport transport{pavrel::noise::CipherState{key}, pavrel::noise::CipherState{key}};
  const Bytes plaintext(pavrel::kMaxRecordPlaintext, 0x42);
  Bytes raw_out(plaintext.size() + 16);
  pavrel::bench::BareAead bare(key.data());
  pavrel::bench::TimesInTurns times;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const auto took = times.time_ours([&] {
      auto sealed = transport.seal(plaintext);
      benchmark::DoNotOptimize(sealed->data());
    });
    times.time_limit([&] {
      bare.seal(n++, plaintext.data(), plaintext.size(), raw_out.data());
      benchmark::DoNotOptimize(raw_out.data());
    });
    state.SetIterationTime(seconds(took));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plaintext.size()));
  times.report(state, "speed_vs_raw");
}
BENCHMARK(BM_SealRecordVsRawAead)->UseManualTime();

void BM_OpenRecordVsRawAead(benchmark::State& state) {
  const auto key = test_key();
  pavrel::NoiseTransport sender{pavrel::noise::CipherState{key}, pavrel::noise::CipherState{key}};
  pavrel::NoiseTransport receiver{pavrel::noise::CipherState{key}, pavrel::noise::CipherState{key}};
  const Bytes plaintext(pavrel::kMaxRecordPlaintext, 0x42);
  Bytes raw_out(plaintext.size());
  // The stream opens each record into the buffer it reuses, as the bare loop does.
  Bytes opened;
  pavrel::bench::BareAead bare(key.data());
  pavrel::bench::TimesInTurns times;
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Bytes record = *sender.seal(plaintext);
    const std::span<const std::uint8_t> ciphertext = std::span<const std::uint8_t>(record).subspan(2);
    state.ResumeTiming();
    bool ours_opened = false;
    const auto took = times.time_ours([&] {
      opened.clear();
      ours_opened = receiver.open_record_into(ciphertext, opened).has_value();
      benchmark::DoNotOptimize(opened.data());
    });
    if (!ours_opened) {
      state.SkipWithError("open failed");
      break;
    }
    bool raw_opened = false;
    times.time_limit([&] {
      raw_opened = bare.open(n++, ciphertext.data(), ciphertext.size() - 16, raw_out.data());
      benchmark::DoNotOptimize(raw_out.data());
    });
    if (!raw_opened) {
      state.SkipWithError("raw open failed");
      break;
    }
    state.SetIterationTime(seconds(took));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plaintext.size()));
  times.report(state, "speed_vs_raw");
}
BENCHMARK(BM_OpenRecordVsRawAead)->UseManualTime();

void BM_ConnectHandshakeAdmit(benchmark::State& state) {
  using namespace std::chrono_literals;
  const auto root = identity(9);
  const auto viewer_id = identity(1);
  const auto host_id = identity(2);
  pavrel::AccountLog log = pavrel::AccountLog::new_root("a@example.com", root, "root", "windows", 1'700'000'000);
  for (const auto* computer : {&viewer_id, &host_id}) {
    (void)log.apply(log.sign_add(root, pavrel::Member::from_identity(*computer, "computer", "windows"),
                                 1'700'000'001));
  }
  auto viewer = pavrel::AccountHandle::create(viewer_id, log, std::nullopt, {}, {});
  auto host = pavrel::AccountHandle::create(host_id, log, std::nullopt, {}, {});

  auto resolved = pavrel::os::resolve("127.0.0.1", 0);
  auto listener = pavrel::os::Listener::bind(resolved->front());
  const pavrel::Address address{"127.0.0.1", *listener->local_port()};
  std::atomic<bool> stop{false};
  std::thread host_side([&] {
    while (!stop) {
      auto socket = listener->accept();
      if (!socket || stop) break;
      auto stream = pavrel::accept_peer(std::move(*socket), *host, 10s);
      benchmark::DoNotOptimize(stream.has_value());
    }
  });

  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto stream = pavrel::connect_peer(address, *viewer, 10s);
    const auto t1 = Clock::now();
    if (!stream) {
      state.SkipWithError("connect failed");
      break;
    }
    times.push_back(seconds(t1 - t0));
    state.SetIterationTime(seconds(t1 - t0));
  }
  stop = true;
  // One last connection wakes the accepting thread.
  (void)pavrel::os::Socket::connect(*pavrel::os::resolve("127.0.0.1", address.port)->begin(), 1s);
  host_side.join();
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1000.0;
  }
}
BENCHMARK(BM_ConnectHandshakeAdmit)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
