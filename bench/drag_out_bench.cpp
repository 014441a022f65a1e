// Files dragged out of a portal: reading a fetched local copy through a
// stream's contents in 64 KiB reads, beside bare positioned reads of the same
// file in the same run (the goal: at least 0.95 of the bare rate), and the
// display names of many files of one name (the goal: 10,000 under 50 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

#include "in_turns.hpp"
#include "pavrel/core/os/read_only_file.hpp"
#include "pavrel/windows/drag_out_contents.hpp"
#include "pavrel/windows/drag_out_names.hpp"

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

// The local copy opened for bare positioned reads.
std::optional<os::ReadOnlyFile> open_copy(benchmark::State& state) {
  auto file = os::ReadOnlyFile::open(local_copy());
  if (!file) {
    state.SkipWithError("no copy");
    return std::nullopt;
  }
  return std::move(*file);
}

// One whole pass over the copy by bare positioned reads.
void bare_pass(const os::ReadOnlyFile& file, std::vector<std::uint8_t>& buffer) {
  for (std::uint64_t at = 0; at < kCopySize; at += kReadSize) {
    auto got = file.read_at(at, buffer);
    benchmark::DoNotOptimize(got);
  }
}

// A stream's contents over the copy, fetched at its first read.
DragOutContents stream_contents() {
  auto fetch = std::make_shared<DragOutFetch>(
      DragFetchJob("tok", {}, [](const std::string&, const std::vector<OfferedFile>&) {
        return TransferResult(TransferResult::Done{{}, {local_copy()}});
      }));
  return DragOutContents("copy", 0, static_cast<std::int64_t>(kCopySize), fetch);
}

// One whole pass through the stream, its fetch included.
void stream_pass(DragOutContents& contents, std::vector<std::uint8_t>& buffer) {
  std::uint32_t got = 0;
  while (contents.read(buffer, &got) == kHrOk) benchmark::DoNotOptimize(got);
}

void BM_BareReadAt(benchmark::State& state) {
  const auto file = open_copy(state);
  if (!file) return;
  std::vector<std::uint8_t> buffer(kReadSize);
  for (auto _ : state) bare_pass(*file, buffer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}
BENCHMARK(BM_BareReadAt)->Unit(benchmark::kMillisecond);

void BM_StreamRead(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kReadSize);
  for (auto _ : state) {
    state.PauseTiming();
    DragOutContents contents = stream_contents();
    state.ResumeTiming();
    stream_pass(contents, buffer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond);

// The two above in turns, one whole pass of each per iteration, each timed
// on its own: one after the other they measured the machine of the moment
// as much as the path (the same code gave 0.92 to 0.96 of the bare rate).
// `speed_vs_bare` is the bare pass's time over the stream's.
void BM_StreamReadVsBareInTurns(benchmark::State& state) {
  const auto file = open_copy(state);
  if (!file) return;
  std::vector<std::uint8_t> buffer(kReadSize);
  pavrel::bench::TimesInTurns times;
  for (auto _ : state) {
    DragOutContents contents = stream_contents();
    times.time_ours([&] { stream_pass(contents, buffer); });
    times.time_limit([&] { bare_pass(*file, buffer); });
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
