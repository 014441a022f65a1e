// Receiving 1 GiB in 262,144-byte chunks through a FileReceiver (hidden
// temporary file, hash while writing, flush, mark, rename) against the
// least any receiver must spend on the same disk: writing the same chunks
// to a new file, hashing them and flushing it.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <filesystem>
#include <vector>

#include "pavrel/testing/bare_evp.hpp"
#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/os/file_calls.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 262'144;
constexpr std::size_t kChunks = 4096;  // 1 GiB

struct Fixture {
  fs::path folder;
  std::vector<std::uint8_t> chunk;
  std::string hash;

  Fixture() {
    folder = fs::temp_directory_path() / ("pavrel-bench-receiver-" + std::to_string(randombytes_random()));
    fs::create_directories(folder);
    chunk.resize(kChunk);
    randombytes_buf(chunk.data(), chunk.size());
    pavrel::bench::BareSha256 state;
    for (std::size_t i = 0; i < kChunks; ++i) state.update(chunk.data(), chunk.size());
    hash = state.finish_hex();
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

void BM_ReceiveFile(benchmark::State& state) {
  Fixture& f = fixture();
  const pavrel::MarkDownloaded mark = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
  for (auto _ : state) {
    pavrel::FileReceiver receiver(f.folder, "Downloads",
                                  {{"big.bin", static_cast<std::int64_t>(kChunk * kChunks)}});
    for (std::size_t i = 0; i < kChunks; ++i) {
      if (!receiver.write_chunk(f.chunk)) state.SkipWithError("write failed");
    }
    auto kept = receiver.finish_file(f.hash, mark);
    if (!kept) state.SkipWithError(kept.error().c_str());
    state.PauseTiming();
    if (kept) fs::remove(kept->path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
}

void BM_PlainWriteAndHash(benchmark::State& state) {
  Fixture& f = fixture();
  auto& calls = pavrel::os::system_file_calls();
  const fs::path path = f.folder / "plain.bin";
  for (auto _ : state) {
    auto file = calls.create_new(path, false);
    if (!file) {
      state.SkipWithError("create failed");
      break;
    }
    pavrel::bench::BareSha256 hash;
    for (std::size_t i = 0; i < kChunks; ++i) {
      if (!(*file)->write_all(f.chunk)) state.SkipWithError("write failed");
      hash.update(f.chunk.data(), f.chunk.size());
    }
    const auto digest = hash.finish();
    benchmark::DoNotOptimize(digest);
    if (!(*file)->flush() || !(*file)->close()) state.SkipWithError("flush failed");
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
}

// Run with --benchmark_enable_random_interleaving=true so that both see the
// same state of the disk.
BENCHMARK(BM_PlainWriteAndHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ReceiveFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
