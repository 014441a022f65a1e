#include "pavrel/core/pixels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include "pavrel/core/pixel_kernels.hpp"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// libjpeg's header wants FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace pavrel {
namespace {

using pixel_kernels::Form;
using pixel_kernels::RowKernels;

// (rows − 1) × stride + tail: the bytes a picture of `rows` rows must hold;
// none when it does not fit in memory's address range.
std::optional<std::size_t> bytes_needed(std::size_t rows, std::size_t stride, std::size_t tail) {
  if (rows == 0) return 0;
  std::size_t span = 0;
  if (__builtin_mul_overflow(rows - 1, stride, &span) || __builtin_add_overflow(span, tail, &span)) return std::nullopt;
  return span;
}

std::uint8_t clamp_byte(std::int32_t value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Output pixels from one chroma pair (two, or one at an odd row end). Right
// shifts of negative values are arithmetic (rounding towards minus infinity),
// as every form must do.
void nv12_pair(std::uint8_t* out, const std::uint8_t* luma, std::size_t count, std::uint8_t u, std::uint8_t v) {
  const std::int32_t d = static_cast<std::int32_t>(u) - 128;
  const std::int32_t e = static_cast<std::int32_t>(v) - 128;
  const std::int32_t blue = 541 * d;
  const std::int32_t green = -55 * d - 136 * e;
  const std::int32_t red = 459 * e;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t c = 298 * static_cast<std::int32_t>(luma[i]) - 4640;
    out[4 * i + 0] = clamp_byte((c + blue) >> 8);
    out[4 * i + 1] = clamp_byte((c + green) >> 8);
    out[4 * i + 2] = clamp_byte((c + red) >> 8);
    out[4 * i + 3] = 255;
  }
}

void nv12_row_straight(std::uint8_t* out, const std::uint8_t* luma, const std::uint8_t* chroma, std::size_t pairs) {
  for (std::size_t p = 0; p < pairs; ++p) nv12_pair(out + 8 * p, luma + 2 * p, 2, chroma[2 * p], chroma[2 * p + 1]);
}

std::size_t nv12_rows_straight(std::uint8_t* out_first, std::uint8_t* out_second, const std::uint8_t* luma_first,
                               const std::uint8_t* luma_second, const std::uint8_t* chroma, std::size_t pairs) {
  nv12_row_straight(out_first, luma_first, chroma, pairs);
  if (luma_second != nullptr) nv12_row_straight(out_second, luma_second, chroma, pairs);
  return pairs;
}

std::size_t luma_row_straight(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pixels) {
  for (std::size_t x = 0; x < pixels; ++x) {
    const std::int32_t b = bgra[4 * x];
    const std::int32_t g = bgra[4 * x + 1];
    const std::int32_t r = bgra[4 * x + 2];
    out[x] = static_cast<std::uint8_t>(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16);
  }
  return pixels;
}

std::size_t chroma_row_straight(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pairs) {
  for (std::size_t p = 0; p < pairs; ++p) {
    const std::int32_t b = bgra[8 * p];
    const std::int32_t g = bgra[8 * p + 1];
    const std::int32_t r = bgra[8 * p + 2];
    out[2 * p] = static_cast<std::uint8_t>(((-26 * r - 86 * g + 112 * b + 128) >> 8) + 128);
    out[2 * p + 1] = static_cast<std::uint8_t>(((112 * r - 102 * g - 10 * b + 128) >> 8) + 128);
  }
  return pairs;
}

// --- JPEG -------------------------------------------------------------------

// libjpeg reports fatal errors through a callback that must not return; it
// jumps back to the encoding call instead of ending the process.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

// Compressed bytes go straight into a growing Bytes.
struct JpegSink {
  jpeg_destination_mgr manager;
  Bytes* out;
  std::size_t used;
};

constexpr std::size_t kJpegChunk = 16 * 1024;

bool sink_grow(JpegSink& sink) {
  try {
    sink.out->resize(sink.out->size() + std::max(kJpegChunk, sink.out->size()));
  } catch (...) {
    return false;
  }
  sink.manager.next_output_byte = sink.out->data() + sink.used;
  sink.manager.free_in_buffer = sink.out->size() - sink.used;
  return true;
}

void sink_init(j_compress_ptr info) {
  auto& sink = *reinterpret_cast<JpegSink*>(info->dest);
  sink.used = 0;
  if (!sink_grow(sink)) ERREXIT(info, JERR_OUT_OF_MEMORY);
}

boolean sink_empty(j_compress_ptr info) {
  auto& sink = *reinterpret_cast<JpegSink*>(info->dest);
  // Called only when the whole buffer is full.
  sink.used = sink.out->size();
  if (!sink_grow(sink)) ERREXIT(info, JERR_OUT_OF_MEMORY);
  return TRUE;
}

void sink_term(j_compress_ptr info) {
  auto& sink = *reinterpret_cast<JpegSink*>(info->dest);
  sink.out->resize(sink.out->size() - sink.manager.free_in_buffer);
}

// Kept free of objects with destructors: a libjpeg failure jumps back into
// this frame.
bool encode_rgb_jpeg(const pixel_kernels::RgbRaster& raster, Bytes& out) {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  JpegSink sink{};
  sink.out = &out;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.output_message = jpeg_quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  sink.manager.init_destination = sink_init;
  sink.manager.empty_output_buffer = sink_empty;
  sink.manager.term_destination = sink_term;
  info.dest = &sink.manager;
  info.image_width = raster.width;
  info.image_height = raster.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 70, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(raster.width) * 3;
  while (info.next_scanline < info.image_height) {
    // libjpeg's row pointer type is not const, but it only reads the rows.
    JSAMPROW row = const_cast<JSAMPROW>(raster.rgb.data() + info.next_scanline * row_bytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// --- thumbnail raster ---------------------------------------------------------

struct Span {
  std::uint64_t begin;
  std::uint64_t end;
};

// Source range [begin, end) of output index i when n source pixels map onto
// out output pixels; never empty. 64-bit, so that i × n cannot wrap.
Span box_span(std::uint64_t i, std::uint64_t n, std::uint64_t out) {
  const std::uint64_t begin = i * n / out;
  return {begin, std::max((i + 1) * n / out, begin + 1)};
}

// Column sums over a box's rows stay within Acc; the box's total may not.
template <typename Acc>
void average_boxes(const std::uint8_t* bgra, std::size_t stride, std::uint32_t width, std::uint32_t height,
                   pixel_kernels::RgbRaster& raster) {
  std::vector<Span> columns(raster.width);
  for (std::uint32_t u = 0; u < raster.width; ++u) columns[u] = box_span(u, width, raster.width);
  // All four bytes of each pixel are summed, alpha included and unused, so
  // that the summing loop is a plain widening add over the row.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<Acc> sums(row_bytes);
  std::uint8_t* out = raster.rgb.data();
  for (std::uint32_t v = 0; v < raster.height; ++v) {
    const Span rows = box_span(v, height, raster.height);
    std::fill(sums.begin(), sums.end(), Acc{0});
    for (std::uint64_t y = rows.begin; y < rows.end; ++y) {
      const std::uint8_t* px = bgra + y * stride;
      Acc* sum = sums.data();
      for (std::size_t i = 0; i < row_bytes; ++i) sum[i] = static_cast<Acc>(sum[i] + px[i]);
    }
    const std::uint64_t box_rows = rows.end - rows.begin;
    for (const Span& cols : columns) {
      std::uint64_t red = 0;
      std::uint64_t green = 0;
      std::uint64_t blue = 0;
      for (std::uint64_t x = cols.begin; x < cols.end; ++x) {
        blue += sums[4 * x];
        green += sums[4 * x + 1];
        red += sums[4 * x + 2];
      }
      const std::uint64_t count = (cols.end - cols.begin) * box_rows;
      *out++ = static_cast<std::uint8_t>(red / count);
      *out++ = static_cast<std::uint8_t>(green / count);
      *out++ = static_cast<std::uint8_t>(blue / count);
    }
  }
}

}  // namespace

namespace pixel_kernels {

bool available(Form form) {
  switch (form) {
    case Form::straight:
      return true;
    case Form::sse2:
#if defined(__x86_64__)
      return true;
#else
      return false;
#endif
    case Form::avx2:
#if defined(__x86_64__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case Form::avx512:
#if defined(__x86_64__)
      // Its leftovers go to the AVX2 kernels.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

Form best() {
  static const Form chosen = [] {
    for (Form form : {Form::avx512, Form::avx2, Form::sse2}) {
      if (available(form)) return form;
    }
    return Form::straight;
  }();
  return chosen;
}

const RowKernels straight_kernels{nv12_rows_straight, luma_row_straight, chroma_row_straight};

const RowKernels& kernels(Form form) {
#if defined(__x86_64__)
  switch (form) {
    case Form::straight:
      break;
    case Form::sse2:
      return sse2_kernels;
    case Form::avx2:
      return avx2_kernels;
    case Form::avx512:
      return avx512_kernels;
  }
#else
  (void)form;
#endif
  return straight_kernels;
}

std::optional<Nv12Picture> bgra_to_nv12(Form form, std::uint32_t width, std::uint32_t height, std::size_t stride,
                                        std::span<const std::uint8_t> bgra) {
  Nv12Picture picture;
  if (!bgra_to_nv12(form, picture, width, height, stride, bgra)) return std::nullopt;
  return picture;
}

bool bgra_to_nv12(Form form, Nv12Picture& picture, std::uint32_t width, std::uint32_t height, std::size_t stride,
                  std::span<const std::uint8_t> bgra) {
  const std::uint32_t w = width & ~1u;
  const std::uint32_t h = height & ~1u;
  if (w == 0 || h == 0) {
    picture.width = picture.height = 0;
    picture.bytes.clear();
    return true;
  }
  // Rows that overlap would let a few bytes stand for an enormous picture.
  if (stride < static_cast<std::size_t>(w) * 4) return false;
  const auto needed = bytes_needed(h, stride, static_cast<std::size_t>(w) * 4);
  if (!needed || *needed > bgra.size()) return false;
  std::size_t luma_size = 0;
  std::size_t total = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(w), static_cast<std::size_t>(h), &luma_size) ||
      __builtin_add_overflow(luma_size, luma_size / 2, &total)) {
    return false;
  }
  try {
    picture.bytes.resize(total);
  } catch (...) {
    return false;
  }
  picture.width = w;
  picture.height = h;
  const RowKernels& k = kernels(form);
  const RowKernels& rest = straight_kernels;
  std::uint8_t* luma = picture.bytes.data();
  std::uint8_t* chroma = luma + luma_size;
  const std::size_t pairs = w / 2;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = bgra.data() + y * stride;
    std::uint8_t* luma_row = luma + static_cast<std::size_t>(y) * w;
    const std::size_t x = k.luma_row(luma_row, row, w);
    rest.luma_row(luma_row + x, row + 4 * x, w - x);
    if (y % 2 != 0) continue;
    std::uint8_t* chroma_row = chroma + static_cast<std::size_t>(y / 2) * w;
    const std::size_t pair = k.chroma_row(chroma_row, row, pairs);
    rest.chroma_row(chroma_row + 2 * pair, row + 8 * pair, pairs - pair);
  }
  return true;
}

bool nv12_to_bgra(Form form, Bytes& out, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> luma,
                  std::size_t luma_stride, std::span<const std::uint8_t> chroma, std::size_t chroma_stride,
                  Stores stores) {
  if (width == 0) return false;
  // Rows that overlap would let a few bytes stand for an enormous picture.
  const std::size_t chroma_row = (static_cast<std::size_t>(width) + 1) / 2 * 2;
  if (luma_stride < width || chroma_stride < chroma_row) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::size_t total = 0;
  if (__builtin_mul_overflow(row_bytes, static_cast<std::size_t>(height), &total)) return false;
  const std::size_t pairs_wanted = width / 2;
  const bool odd = width % 2 != 0;
  if (height > 0) {
    const auto luma_needed = bytes_needed(height, luma_stride, width);
    if (!luma_needed || *luma_needed > luma.size()) return false;
    // Every chroma row must start within the bytes; a row cut short is
    // converted as far as its whole pairs go. The odd last column needs its
    // pair in every row, and the last row is the one that lies furthest.
    const auto last_chroma = bytes_needed((height - 1) / 2 + 1, chroma_stride, 0);
    if (!last_chroma || *last_chroma > chroma.size()) return false;
    if (odd && chroma.size() - *last_chroma < 2 * pairs_wanted + 2) return false;
  }
  try {
    out.resize(total);
  } catch (...) {
    return false;
  }
  const RowKernels& k = kernels(form);
  const bool streaming = k.nv12_rows_streaming != nullptr && stores == Stores::streaming;
  const bool row_by_row = stores == Stores::row_by_row || (stores == Stores::by_size && total >= kRowByRowFrom);
  const auto rows_kernel = streaming ? k.nv12_rows_streaming : k.nv12_rows;
  // Two rows at a time, the rows whose chroma row is whole go to the form's
  // block kernel in one call where it has one. (One row at a time, the same
  // kernel inlined into one loop ran a fifth slower at 4K than called per
  // row, so that way keeps its calls.)
  std::uint64_t block_rows = 0;
  if (k.nv12_block != nullptr && !streaming && !row_by_row && pairs_wanted >= 32 &&
      chroma.size() >= 2 * pairs_wanted) {
    const std::uint64_t whole_chroma_rows = (chroma.size() - 2 * pairs_wanted) / chroma_stride + 1;
    block_rows = std::min<std::uint64_t>(height, 2 * whole_chroma_rows);
    k.nv12_block({out.data(), row_bytes, luma.data(), luma_stride, chroma.data(), chroma_stride, pairs_wanted,
                  block_rows});
  }
  // Two rows at a time, as they share one chroma row, converted together or
  // one after the other.
  for (std::uint64_t r = 0; r < height; r += 2) {
    const std::size_t chroma_start = (r / 2) * chroma_stride;
    const std::uint8_t* chroma_row = chroma.data() + chroma_start;
    const std::size_t pairs = std::min(pairs_wanted, (chroma.size() - chroma_start) / 2);
    const std::uint64_t rows = std::min<std::uint64_t>(2, height - r);
    const std::uint8_t* luma_rows[2] = {luma.data() + r * luma_stride,
                                        rows == 2 ? luma.data() + (r + 1) * luma_stride : nullptr};
    std::uint8_t* dst[2] = {out.data() + r * row_bytes, rows == 2 ? out.data() + (r + 1) * row_bytes : nullptr};
    std::array<std::size_t, 2> done{};
    if (r < block_rows) {
      done = {pairs, pairs};
    } else if (row_by_row) {
      for (std::uint64_t i = 0; i < rows; ++i) {
        done[i] = rows_kernel(dst[i], nullptr, luma_rows[i], nullptr, chroma_row, pairs);
      }
    } else {
      done[0] = done[1] = rows_kernel(dst[0], dst[1], luma_rows[0], luma_rows[1], chroma_row, pairs);
    }
    for (std::uint64_t i = 0; i < rows; ++i) {
      const std::size_t pair = done[i];
      nv12_row_straight(dst[i] + 8 * pair, luma_rows[i] + 2 * pair, chroma_row + 2 * pair, pairs - pair);
      if (odd) {
        nv12_pair(dst[i] + 8 * pairs_wanted, luma_rows[i] + 2 * pairs_wanted, 1, chroma_row[2 * pairs_wanted],
                  chroma_row[2 * pairs_wanted + 1]);
      }
    }
  }
#if defined(__x86_64__)
  // Stores past the caches are weakly ordered: they must all have landed
  // before another thread is told the picture is there.
  if (streaming) _mm_sfence();
#endif
  return true;
}

std::optional<RgbRaster> thumbnail_raster(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                          std::span<const std::uint8_t> bgra, std::uint32_t largest_side) {
  if (width == 0 || height == 0) return std::nullopt;
  if (stride < static_cast<std::size_t>(width) * 4) return std::nullopt;
  const auto needed = bytes_needed(height, stride, static_cast<std::size_t>(width) * 4);
  if (!needed || *needed > bgra.size()) return std::nullopt;
  const double factor = std::max(1.0, static_cast<double>(std::max(width, height)) / largest_side);
  const auto scaled = [factor](std::uint32_t side) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(side / factor)));
  };
  RgbRaster raster{scaled(width), scaled(height), {}};
  try {
    raster.rgb.resize(static_cast<std::size_t>(raster.width) * raster.height * 3);
    // The tallest box, times the largest channel value, bounds a column sum.
    const std::uint64_t tallest = height / raster.height + 1;
    if (tallest <= UINT16_MAX / 255) {
      average_boxes<std::uint16_t>(bgra.data(), stride, width, height, raster);
    } else if (tallest <= UINT32_MAX / 255) {
      average_boxes<std::uint32_t>(bgra.data(), stride, width, height, raster);
    } else {
      average_boxes<std::uint64_t>(bgra.data(), stride, width, height, raster);
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return raster;
}

}  // namespace pixel_kernels

std::optional<Nv12Picture> bgra_to_nv12(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                        std::span<const std::uint8_t> bgra) {
  return pixel_kernels::bgra_to_nv12(pixel_kernels::best(), width, height, stride, bgra);
}

bool bgra_to_nv12(Nv12Picture& out, std::uint32_t width, std::uint32_t height, std::size_t stride,
                  std::span<const std::uint8_t> bgra) {
  return pixel_kernels::bgra_to_nv12(pixel_kernels::best(), out, width, height, stride, bgra);
}

bool nv12_to_bgra(Bytes& out, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> luma,
                  std::size_t luma_stride, std::span<const std::uint8_t> chroma, std::size_t chroma_stride) {
  return pixel_kernels::nv12_to_bgra(pixel_kernels::best(), out, width, height, luma, luma_stride, chroma,
                                     chroma_stride);
}

std::optional<Bytes> thumbnail_jpeg(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                    std::span<const std::uint8_t> bgra, std::uint32_t largest_side) {
  const auto raster = pixel_kernels::thumbnail_raster(width, height, stride, bgra, largest_side);
  if (!raster) return std::nullopt;
  Bytes jpeg;
  if (!encode_rgb_jpeg(*raster, jpeg)) return std::nullopt;
  return jpeg;
}

}  // namespace pavrel
