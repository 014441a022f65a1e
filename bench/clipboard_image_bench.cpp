// The clipboard's picture conversions at 4K against libpng doing the bare
// work on the same rows in the same run: writing RGBA rows already
// converted, at the same level and filter, and reading the PNG back into a
// buffer that already exists. The ratio (libpng time / ours) is the figure;
// absolute times depend on the machine.

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <random>
#include <vector>

#include "pavrel/windows/clipboard_image.hpp"

namespace {

using pavrel::Bytes;

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;

// A synthetic screen: flat window backgrounds, title bars, lines of
// "text", a gradient and a photo-like noisy area; alpha bytes 0 as a
// screenshot's are.
Bytes synthetic_screen_dib() {
  Bytes dib(40 + std::size_t{kWidth} * kHeight * 4, 0);
  dib[0] = 40;
  for (int i = 0; i < 4; ++i) {
    dib[4 + i] = static_cast<std::uint8_t>(kWidth >> (8 * i));
    dib[8 + i] = static_cast<std::uint8_t>(kHeight >> (8 * i));
  }
  dib[12] = 1;
  dib[14] = 32;
  std::mt19937 random(7);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    std::uint8_t* row = dib.data() + 40 + std::size_t{y} * kWidth * 4;
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = row + std::size_t{x} * 4;
      std::uint8_t b = 240, g = 240, r = 240;
      if (y % 540 < 32) {
        b = 200, g = 120, r = 40;  // title bar
      } else if (x > 2600 && y > 1200) {
        const auto n = random();
        b = static_cast<std::uint8_t>(n), g = static_cast<std::uint8_t>(n >> 8), r = static_cast<std::uint8_t>(n >> 16);
      } else if (x < 400) {
        b = g = r = static_cast<std::uint8_t>(y * 255 / kHeight);  // gradient
      } else if ((y % 24) < 14 && ((x / 7 + y / 24) % 5) != 0 && ((x * 31 + y * 17) % 11) < 4) {
        b = g = r = 20;  // glyph strokes
      }
      p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
    }
  }
  return dib;
}

const Bytes& screen_dib() {
  static const Bytes dib = synthetic_screen_dib();
  return dib;
}

const Bytes& screen_png() {
  static const Bytes png = *pavrel::win::dib_to_png(screen_dib(), pavrel::win::kClipboardMaxPixels);
  return png;
}

// RGBA rows top-down, as the bare writer takes them.
const std::vector<Bytes>& screen_rows() {
  static const std::vector<Bytes> rows = [] {
    std::vector<Bytes> out(kHeight, Bytes(std::size_t{kWidth} * 4));
    for (std::uint32_t r = 0; r < kHeight; ++r) {
      const std::uint8_t* src = screen_dib().data() + 40 + std::size_t{kHeight - 1 - r} * kWidth * 4;
      for (std::uint32_t x = 0; x < kWidth * 4; x += 4) {
        out[r][x] = src[x + 2], out[r][x + 1] = src[x + 1], out[r][x + 2] = src[x], out[r][x + 3] = 255;
      }
    }
    return out;
  }();
  return rows;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void flush(png_structp) {}

bool bare_write(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (const Bytes& row : screen_rows()) png_write_row(png, row.data());
  png_write_end(png, info);
  return true;
}

struct Source {
  const Bytes* bytes;
  std::size_t at;
};
void read_source(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  if (length > s->bytes->size() - s->at) png_error(png, "short");
  std::copy_n(s->bytes->data() + s->at, length, out);
  s->at += length;
}

bool bare_read(png_structp png, png_infop info, std::uint8_t* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_read_update_info(png, info);
  for (std::uint32_t r = 0; r < kHeight; ++r) png_read_row(png, pixels + std::size_t{r} * kWidth * 4, nullptr);
  return true;
}

void DibToPng(benchmark::State& state) {
  const Bytes& dib = screen_dib();
  for (auto _ : state) benchmark::DoNotOptimize(pavrel::win::dib_to_png(dib, pavrel::win::kClipboardMaxPixels));
  state.counters["png_bytes"] = static_cast<double>(screen_png().size());
}

void LibpngWriteSameRows(benchmark::State& state) {
  screen_rows();
  for (auto _ : state) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, flush);
    if (!bare_write(png, info)) state.SkipWithError("libpng failed");
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out);
  }
}

void PngToDib(benchmark::State& state) {
  const Bytes& png = screen_png();
  for (auto _ : state) benchmark::DoNotOptimize(pavrel::win::png_to_dib(png, pavrel::win::kClipboardMaxPixels));
}

void LibpngReadSameFile(benchmark::State& state) {
  const Bytes& file = screen_png();
  Bytes pixels(std::size_t{kWidth} * kHeight * 4);
  for (auto _ : state) {
    Source source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &source, read_source);
    if (!bare_read(png, info, pixels.data())) state.SkipWithError("libpng failed");
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK(DibToPng)->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngWriteSameRows)->Unit(benchmark::kMillisecond);
BENCHMARK(PngToDib)->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngReadSameFile)->Unit(benchmark::kMillisecond);

}  // namespace
