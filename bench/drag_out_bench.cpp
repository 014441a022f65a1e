// Files dragged out of a portal: reading a fetched local copy through a
// stream's contents in 64 KiB reads, beside bare positioned reads of the same
// file in the same run (the goal: at least 0.95 of the bare rate), and the
// display names of many files of one name (the goal: 10,000 under 50 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "in_turns.hpp"
#include "pavrel/core/os/read_only_file.hpp"
#include "pavrel/windows/drag_out_names.hpp"
#include "pavrel/windows/drag_out_stream.hpp"

namespace {

using namespace pavrel;
using namespace pavrel::win;
namespace fs = std::filesystem;

constexpr std::size_t kCopySize = 256u << 20;
constexpr std::size_t kReadSize = 64u << 10;

// The local copy, written once for the whole program.
const fs::path& local_copy() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("pavrel-drag-out-bench-" + std::to_string(::getpid()));
    std::ofstream out(p, std::ios::binary);
    std::vector<char> block(1u << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    for (std::size_t written = 0; written < kCopySize; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return p;
  }();
  return path;
}

struct RemoveCopy {
  ~RemoveCopy() {
    std::error_code ignored;
    fs::remove(local_copy(), ignored);
  }
};

void BM_BareReadAt(benchmark::State& state) {
  auto file = os::ReadOnlyFile::open(local_copy());
  if (!file) {
    state.SkipWithError("no copy");
    return;
  }
  std::vector<std::uint8_t> buffer(kReadSize);
  for (auto _ : state) {
    for (std::uint64_t at = 0; at < kCopySize; at += kReadSize) {
      auto got = file->read_at(at, buffer);
      benchmark::DoNotOptimize(got);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}
BENCHMARK(BM_BareReadAt)->Unit(benchmark::kMillisecond);

void BM_StreamRead(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kReadSize);
  for (auto _ : state) {
    state.PauseTiming();
    auto fetch = std::make_shared<DragOutFetch>(
        DragFetchJob("tok", {}, [](const std::string&, const std::vector<OfferedFile>&) {
          return TransferResult(TransferResult::Done{{}, {local_copy()}});
        }));
    DragOutContents contents("copy", 0, static_cast<std::int64_t>(kCopySize), fetch);
    state.ResumeTiming();
    std::uint32_t got = 0;
    while (contents.read(buffer, &got) == kHrOk) benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond);

// The two above in turns, one whole pass of each per iteration, each timed
// on its own: one after the other they measured the machine of the moment
// as much as the path (the same code gave 0.92 to 0.96 of the bare rate).
// `speed_vs_bare` is the bare pass's time over the stream's.
void BM_StreamReadVsBareInTurns(benchmark::State& state) {
  auto file = os::ReadOnlyFile::open(local_copy());
  if (!file) {
    state.SkipWithError("no copy");
    return;
  }
  std::vector<std::uint8_t> buffer(kReadSize);
  pavrel::bench::TimesInTurns times;
  for (auto _ : state) {
    auto fetch = std::make_shared<DragOutFetch>(
        DragFetchJob("tok", {}, [](const std::string&, const std::vector<OfferedFile>&) {
          return TransferResult(TransferResult::Done{{}, {local_copy()}});
        }));
    DragOutContents contents("copy", 0, static_cast<std::int64_t>(kCopySize), fetch);
    times.time_ours([&] {
      std::uint32_t got = 0;
      while (contents.read(buffer, &got) == kHrOk) benchmark::DoNotOptimize(got);
    });
    times.time_limit([&] {
      for (std::uint64_t at = 0; at < kCopySize; at += kReadSize) {
        auto read = file->read_at(at, buffer);
        benchmark::DoNotOptimize(read);
      }
    });
  }
  times.report(state, "speed_vs_bare");
}
BENCHMARK(BM_StreamReadVsBareInTurns)->Unit(benchmark::kMillisecond);

void BM_UniqueDragNames(benchmark::State& state) {
  const std::vector<OfferedFile> files(static_cast<std::size_t>(state.range(0)), OfferedFile{"Photo.JPG", 1});
  for (auto _ : state) {
    auto names = unique_drag_names(files);
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_UniqueDragNames)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RemoveCopy remove;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
