#pragma once
// The row kernels behind the pixel conversions, and the conversions with a
// chosen form, so that tests can hold every form against the straight one
// and benchmarks can time each. Every form gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pavrel/core/nv12_picture.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel::pixel_kernels {

// The straight form converts one pixel (or pair) at a time; the vector forms
// take whole groups, hand what is left of a row to the next narrower form
// and finally leave it to the straight one. The AVX-512 form needs the BW
// and VNNI extensions (the latter for BGRA to NV12).
enum class Form { straight, sse2, avx2, avx512 };

// Whole rows of NV12 for a form's block kernel: `rows` rows from the first,
// each of `pairs` chroma pairs, two rows to a chroma row (the last one alone
// when `rows` is odd).
struct Nv12Block {
  std::uint8_t* out;
  std::size_t out_stride;
  const std::uint8_t* luma;
  std::size_t luma_stride;
  const std::uint8_t* chroma;
  std::size_t chroma_stride;
  std::size_t pairs;
  std::size_t rows;
};

// Each row kernel converts a leading part of its row and says how much it did
// (in its own unit: pairs or pixels); the caller finishes the row with the
// straight kernels, which always do the whole of what they are given.
struct RowKernels {
  // `pairs` chroma pairs → 2 × pairs BGRA pixels in each of two rows that
  // share the chroma row; the second row's pointers are null when there is
  // none (a lone last row).
  std::size_t (*nv12_rows)(std::uint8_t* out_first, std::uint8_t* out_second, const std::uint8_t* luma_first,
                           const std::uint8_t* luma_second, const std::uint8_t* chroma, std::size_t pairs);
  // `pixels` BGRA pixels → as many luma bytes.
  std::size_t (*luma_row)(std::uint8_t* luma_out, const std::uint8_t* bgra, std::size_t pixels);
  // The top-left pixel of each of `pairs` pixel pairs → one (U, V) pair each.
  std::size_t (*chroma_row)(std::uint8_t* chroma_out, const std::uint8_t* bgra, std::size_t pairs);
  // nv12_rows with the output stored past the caches (the same bytes); none
  // where the form has no such stores. The caller fences the stores once
  // the picture is done.
  std::size_t (*nv12_rows_streaming)(std::uint8_t* out_first, std::uint8_t* out_second,
                                     const std::uint8_t* luma_first, const std::uint8_t* luma_second,
                                     const std::uint8_t* chroma, std::size_t pairs) = nullptr;
  // nv12_rows over a block of whole rows of at least 32 pairs, two rows at a
  // time through the caches, in one call; it converts every pair of every
  // row, and the bytes are nv12_rows' own. Called once per two rows, the
  // kernel's set-up and the call came to a few percent of a 1080p picture.
  // None where the form has none.
  void (*nv12_block)(const Nv12Block& block) = nullptr;
};

// How nv12_to_bgra walks and stores its output: two rows at a time (they
// share a chroma row) through the caches, or past them where the form can;
// one row at a time through the caches; or chosen by the output's size.
// The bytes are the same every way.
enum class Stores { by_size, cached, streaming, row_by_row };
// The output size from which `by_size` converts one row at a time: for a
// 4K picture (33 MB) that was faster than two rows at a time through the
// caches or past them (by a tenth to a quarter, in every form), the output
// then also landing in the caches, where the paint reads it; a 1080p
// picture (8 MB) was as fast or faster two rows at a time.
inline constexpr std::size_t kRowByRowFrom = std::size_t{16} << 20;

// Whether this processor runs the form.
bool available(Form form);
// The fastest available form; what the public functions use.
Form best();
const RowKernels& kernels(Form form);

extern const RowKernels straight_kernels;
// The vector kernels of each instruction set; defined only on x86-64.
extern const RowKernels sse2_kernels;
extern const RowKernels avx2_kernels;
extern const RowKernels avx512_kernels;

std::optional<Nv12Picture> bgra_to_nv12(Form form, std::uint32_t width, std::uint32_t height, std::size_t stride,
                                        std::span<const std::uint8_t> bgra);
bool bgra_to_nv12(Form form, Nv12Picture& out, std::uint32_t width, std::uint32_t height, std::size_t stride,
                  std::span<const std::uint8_t> bgra);
bool nv12_to_bgra(Form form, Bytes& out, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> luma,
                  std::size_t luma_stride, std::span<const std::uint8_t> chroma, std::size_t chroma_stride,
                  Stores stores = Stores::by_size);

// The thumbnail before JPEG: tight RGB rows of the box-averaged picture.
struct RgbRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgb;
};
std::optional<RgbRaster> thumbnail_raster(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                          std::span<const std::uint8_t> bgra, std::uint32_t largest_side);

}  // namespace pavrel::pixel_kernels
