// The pixel conversions side by side with libyuv's, on the same pictures in
// the same run. libyuv's colour formulas differ from ours; only speed is
// compared. Each of our forms is timed too, so a regression in one shows.
// libyuv is timed twice: with every form this processor has, and restricted
// to AVX2 like most desktops (no AVX-512), beside our AVX2 form. A benchmark
// of a vector form this processor lacks is left out, not run: the program
// says so in its context ("left out ..."), which scripts/bench-ratios lists
// apart from the benchmarks that failed.

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "in_turns.hpp"
#include "pavrel/core/pixel_kernels.hpp"
#include "pavrel/core/pixels.hpp"

namespace {

namespace pk = pavrel::pixel_kernels;
using pavrel::Bytes;

Bytes noise(std::size_t size) {
  std::mt19937 random(5);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

std::uint32_t width_of(const benchmark::State& state) { return static_cast<std::uint32_t>(state.range(0)); }
std::uint32_t height_of(const benchmark::State& state) { return static_cast<std::uint32_t>(state.range(1)); }

void pixels_per_second(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void Nv12ToBgra(benchmark::State& state, pk::Form form, pk::Stores stores = pk::Stores::by_size) {
  if (!pk::available(form)) {
    state.SkipWithError("form not available on this processor");
    return;
  }
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes luma = noise(static_cast<std::size_t>(w) * h);
  const Bytes chroma = noise(static_cast<std::size_t>(w) * h / 2);
  // The decoder hands back recycled pictures, so a frame normally lands in a
  // buffer already at its size; growing it (and faulting in its fresh pages,
  // which costs as much as many conversions) is left out, as it is for
  // libyuv's buffer.
  Bytes out;
  if (!pk::nv12_to_bgra(form, out, w, h, luma, w, chroma, w, stores)) {
    state.SkipWithError("conversion refused");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(pk::nv12_to_bgra(form, out, w, h, luma, w, chroma, w, stores));
    benchmark::ClobberMemory();
  }
  pixels_per_second(state);
}

// libyuv's processor flags without AVX-512 (nor GFNI, which came with it on
// desktops), for the span of one benchmark.
class LibyuvAvx2Only {
 public:
  LibyuvAvx2Only() {
    libyuv::MaskCpuFlags(~(libyuv::kCpuHasGFNI | libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL |
                           libyuv::kCpuHasAVX512VNNI | libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 |
                           libyuv::kCpuHasAVX512VBITALG | libyuv::kCpuHasAVX512VPOPCNTDQ));
  }
  ~LibyuvAvx2Only() { libyuv::MaskCpuFlags(-1); }
  // Whether libyuv now takes AVX2 and nothing beyond it.
  static bool in_force() {
    return libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) != 0 && libyuv::TestCpuFlag(libyuv::kCpuHasAVX512BW) == 0;
  }
  LibyuvAvx2Only(const LibyuvAvx2Only&) = delete;
  LibyuvAvx2Only& operator=(const LibyuvAvx2Only&) = delete;
};

// libyuv's conversion of a picture whose rows lie one after the other.
int libyuv_nv12_to_argb(const Bytes& luma, const Bytes& chroma, Bytes& out, std::uint32_t w, std::uint32_t h) {
  const int iw = static_cast<int>(w);
  return libyuv::NV12ToARGB(luma.data(), iw, chroma.data(), iw, out.data(), iw * 4, iw, static_cast<int>(h));
}

void Nv12ToBgraLibyuv(benchmark::State& state) {
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes luma = noise(static_cast<std::size_t>(w) * h);
  const Bytes chroma = noise(static_cast<std::size_t>(w) * h / 2);
  Bytes out(static_cast<std::size_t>(w) * h * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv_nv12_to_argb(luma, chroma, out, w, h));
    benchmark::ClobberMemory();
  }
  pixels_per_second(state);
}

void BgraToNv12(benchmark::State& state, pk::Form form) {
  if (!pk::available(form)) {
    state.SkipWithError("form not available on this processor");
    return;
  }
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes bgra = noise(static_cast<std::size_t>(w) * h * 4);
  // Untimed first frame: the allocator takes its first picture of this size
  // from fresh pages and later ones from what the previous frame freed, and
  // the steady state is what is compared with libyuv's pre-made buffer.
  benchmark::DoNotOptimize(pk::bgra_to_nv12(form, w, h, static_cast<std::size_t>(w) * 4, bgra));
  for (auto _ : state) {
    auto picture = pk::bgra_to_nv12(form, w, h, static_cast<std::size_t>(w) * 4, bgra);
    benchmark::DoNotOptimize(picture);
  }
  pixels_per_second(state);
}

void Nv12ToBgraLibyuvAvx2(benchmark::State& state) {
  const LibyuvAvx2Only restricted;
  if (!LibyuvAvx2Only::in_force()) return state.SkipWithError("libyuv is not limited to AVX2 on this processor");
  Nv12ToBgraLibyuv(state);
}

// Our AVX2 form and libyuv's, one conversion of each per iteration, each
// timed on its own, on the same input into buffers of their own, which one
// goes first changing every iteration. Timed apart, the two measured the
// machine of the moment as much as the code: the same conversion takes up to
// twice as long on one processor as on another here, and a benchmark's
// repetitions may each run on a different one. In turns each output buffer
// has been out of the caches' reach since its last picture (the other's was
// written in between), as when a portal's two pictures alternate.
// `speed_vs_libyuv` is libyuv's time over ours.
void Nv12ToBgraAvx2VsLibyuvInTurns(benchmark::State& state) {
  const LibyuvAvx2Only restricted;
  if (!LibyuvAvx2Only::in_force()) return state.SkipWithError("libyuv is not limited to AVX2 on this processor");
  if (!pk::available(pk::Form::avx2)) return state.SkipWithError("form not available on this processor");
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes luma = noise(static_cast<std::size_t>(w) * h);
  const Bytes chroma = noise(static_cast<std::size_t>(w) * h / 2);
  Bytes ours;
  if (!pk::nv12_to_bgra(pk::Form::avx2, ours, w, h, luma, w, chroma, w)) return state.SkipWithError("refused");
  Bytes theirs(ours.size());
  pavrel::bench::TimesInTurns times;
  const auto ours_once = [&] {
    times.time_ours([&] {
      benchmark::DoNotOptimize(pk::nv12_to_bgra(pk::Form::avx2, ours, w, h, luma, w, chroma, w));
      benchmark::ClobberMemory();
    });
  };
  const auto theirs_once = [&] {
    times.time_limit([&] {
      benchmark::DoNotOptimize(libyuv_nv12_to_argb(luma, chroma, theirs, w, h));
      benchmark::ClobberMemory();
    });
  };
  bool ours_first = true;
  for (auto _ : state) {
    if (ours_first) {
      ours_once();
      theirs_once();
    } else {
      theirs_once();
      ours_once();
    }
    ours_first = !ours_first;
  }
  times.report(state, "speed_vs_libyuv");
}

// Into a recycled picture, as libyuv writes into its given buffer.
void BgraToNv12Recycled(benchmark::State& state, pk::Form form) {
  if (!pk::available(form)) {
    state.SkipWithError("form not available on this processor");
    return;
  }
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes bgra = noise(static_cast<std::size_t>(w) * h * 4);
  pavrel::Nv12Picture picture;
  if (!pk::bgra_to_nv12(form, picture, w, h, static_cast<std::size_t>(w) * 4, bgra)) {
    state.SkipWithError("conversion refused");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(pk::bgra_to_nv12(form, picture, w, h, static_cast<std::size_t>(w) * 4, bgra));
    benchmark::ClobberMemory();
  }
  pixels_per_second(state);
}

void BgraToNv12Libyuv(benchmark::State& state) {
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes bgra = noise(static_cast<std::size_t>(w) * h * 4);
  // libyuv writes into buffers it is given; ours makes its one allocation per
  // frame inside the timed call.
  Bytes nv12(static_cast<std::size_t>(w) * h * 3 / 2);
  const int iw = static_cast<int>(w);
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv::ARGBToNV12(bgra.data(), iw * 4, nv12.data(), iw,
                                                nv12.data() + static_cast<std::size_t>(w) * h, iw, iw,
                                                static_cast<int>(h)));
    benchmark::ClobberMemory();
  }
  pixels_per_second(state);
}

void BgraToNv12LibyuvAvx2(benchmark::State& state) {
  const LibyuvAvx2Only restricted;
  if (!LibyuvAvx2Only::in_force()) return state.SkipWithError("libyuv is not limited to AVX2 on this processor");
  BgraToNv12Libyuv(state);
}

void ThumbnailJpeg(benchmark::State& state) {
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes bgra = noise(static_cast<std::size_t>(w) * h * 4);
  for (auto _ : state) {
    auto jpeg = pavrel::thumbnail_jpeg(w, h, static_cast<std::size_t>(w) * 4, bgra, 400);
    benchmark::DoNotOptimize(jpeg);
  }
  pixels_per_second(state);
}

void ThumbnailRaster(benchmark::State& state) {
  const std::uint32_t w = width_of(state);
  const std::uint32_t h = height_of(state);
  const Bytes bgra = noise(static_cast<std::size_t>(w) * h * 4);
  for (auto _ : state) {
    auto raster = pk::thumbnail_raster(w, h, static_cast<std::size_t>(w) * 4, bgra, 400);
    benchmark::DoNotOptimize(raster);
  }
  pixels_per_second(state);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

// Whether this processor has what a form's instructions need, read from the
// processor itself rather than from the kernels' own choice, so that a form
// the kernels wrongly refuse still runs here and fails. The reason when it
// lacks them.
std::optional<std::string> lacking(pk::Form form) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  switch (form) {
    case pk::Form::straight:
    case pk::Form::sse2:
      return std::nullopt;
    case pk::Form::avx2:
      if (avx2) return std::nullopt;
      return "this processor has no AVX2";
    case pk::Form::avx512:
      if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512vnni")) {
        return std::nullopt;
      }
      return "this processor has no AVX-512 (F, BW and VNNI)";
  }
  return "an unknown form";
}

// Registers the benchmark when the processor has the form it needs (the
// straight form: nothing beyond what every processor here has); else names
// it, with the reason, in the program's context.
template <class... Args>
void register_for(pk::Form needs, const std::string& name, Args&&... args) {
  if (const auto why = lacking(needs)) {
    benchmark::AddCustomContext("left out " + name, *why);
    return;
  }
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)->Apply(sizes);
}

void register_all() {
  using pk::Form;
  using pk::Stores;
  register_for(Form::straight, "Nv12ToBgraLibyuv", Nv12ToBgraLibyuv);
  register_for(Form::straight, "Nv12ToBgra/best", Nv12ToBgra, pk::best(), Stores::by_size);
  // libyuv restricted to AVX2 needs AVX2 to be there.
  register_for(Form::avx2, "Nv12ToBgraLibyuvAvx2", Nv12ToBgraLibyuvAvx2);
  register_for(Form::avx2, "Nv12ToBgraAvx2VsLibyuvInTurns", Nv12ToBgraAvx2VsLibyuvInTurns);
  register_for(Form::avx2, "Nv12ToBgra/avx2", Nv12ToBgra, Form::avx2, Stores::by_size);
  // Each vector form each way, whatever the size.
  register_for(Form::avx2, "Nv12ToBgra/avx2_cached", Nv12ToBgra, Form::avx2, Stores::cached);
  register_for(Form::avx2, "Nv12ToBgra/avx2_streaming", Nv12ToBgra, Form::avx2, Stores::streaming);
  register_for(Form::avx2, "Nv12ToBgra/avx2_row_by_row", Nv12ToBgra, Form::avx2, Stores::row_by_row);
  register_for(Form::avx512, "Nv12ToBgra/avx512_cached", Nv12ToBgra, Form::avx512, Stores::cached);
  register_for(Form::avx512, "Nv12ToBgra/avx512_streaming", Nv12ToBgra, Form::avx512, Stores::streaming);
  register_for(Form::avx512, "Nv12ToBgra/avx512_row_by_row", Nv12ToBgra, Form::avx512, Stores::row_by_row);
  register_for(Form::sse2, "Nv12ToBgra/sse2", Nv12ToBgra, Form::sse2, Stores::by_size);
  register_for(Form::straight, "Nv12ToBgra/straight", Nv12ToBgra, Form::straight, Stores::by_size);
  register_for(Form::straight, "BgraToNv12Libyuv", BgraToNv12Libyuv);
  register_for(Form::straight, "BgraToNv12/best", BgraToNv12, pk::best());
  register_for(Form::avx2, "BgraToNv12LibyuvAvx2", BgraToNv12LibyuvAvx2);
  register_for(Form::avx2, "BgraToNv12Recycled/avx2", BgraToNv12Recycled, Form::avx2);
  register_for(Form::avx2, "BgraToNv12/avx2", BgraToNv12, Form::avx2);
  register_for(Form::sse2, "BgraToNv12/sse2", BgraToNv12, Form::sse2);
  register_for(Form::straight, "BgraToNv12/straight", BgraToNv12, Form::straight);
}

BENCHMARK(ThumbnailJpeg)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(ThumbnailRaster)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
