#include "pavrel/core/pixels.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "pavrel/core/pixel_kernels.hpp"

#include <jpeglib.h>

namespace pavrel::pixels_test {
namespace {

namespace pk = pixel_kernels;
using pk::Form;

std::vector<Form> vector_forms() {
  std::vector<Form> forms;
  for (Form form : {Form::sse2, Form::avx2, Form::avx512}) {
    if (pk::available(form)) forms.push_back(form);
  }
  return forms;
}

const char* name_of(Form form) {
  switch (form) {
    case Form::straight:
      return "straight";
    case Form::sse2:
      return "sse2";
    case Form::avx2:
      return "avx2";
    case Form::avx512:
      return "avx512";
  }
  return "?";
}

Bytes bgra_pixels(std::initializer_list<std::array<std::uint8_t, 3>> bgr) {
  Bytes bytes;
  for (const auto& px : bgr) bytes.insert(bytes.end(), {px[0], px[1], px[2], 0x55});
  return bytes;
}

// --- NV12 to BGRA -------------------------------------------------------------

TEST(Nv12ToBgra, KnownColoursAndClamping) {
  struct Case {
    const char* name;
    std::uint8_t y, u, v;
    std::array<std::uint8_t, 4> bgra;
  };
  const Case cases[] = {
      {"white", 235, 128, 128, {255, 255, 255, 255}},
      {"black", 16, 128, 128, {0, 0, 0, 255}},
      {"blue clamps high", 255, 255, 128, {255, 251, 255, 255}},
      {"blue clamps low", 0, 0, 128, {0, 9, 0, 255}},
      // C = 298 × 100 − 4640 = 25,160; D = 40 and E = −28 give
      // (25,160 + 21,640) >> 8, (25,160 − 2,200 + 3,808) >> 8, (25,160 − 12,852) >> 8.
      {"mid grey shifted", 100, 168, 100, {182, 104, 48, 255}},
  };
  for (const Case& c : cases) {
    for (Form form : {Form::straight, Form::sse2, Form::avx2, Form::avx512}) {
      if (!pk::available(form)) continue;
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(name_of(form));
      // Width 9 runs the pairs through the vector kernel and the last pixel
      // through the single-pixel tail.
      const Bytes luma(9, c.y);
      Bytes chroma;
      for (int i = 0; i < 5; ++i) chroma.insert(chroma.end(), {c.u, c.v});
      Bytes out;
      ASSERT_TRUE(pk::nv12_to_bgra(form, out, 9, 1, luma, 9, chroma, 10));
      ASSERT_EQ(out.size(), 36u);
      for (std::size_t x = 0; x < 9; ++x) {
        EXPECT_EQ((std::array{out[4 * x], out[4 * x + 1], out[4 * x + 2], out[4 * x + 3]}), c.bgra) << x;
      }
    }
  }
}

// Every (Y, U, V) triple through each vector form against the straight form:
// one picture per U value whose pairs walk V, each pair carrying two
// consecutive luma values so that all 256 of them meet every (U, V); two
// rows, since the vector forms may take the rows that share chroma together.
TEST(Nv12ToBgra, VectorFormsMatchStraightForEveryTriple) {
  constexpr std::uint32_t width = 256 * 256;
  Bytes luma(2 * width);
  for (std::uint32_t x = 0; x < width; ++x) {
    luma[x] = static_cast<std::uint8_t>(x);
    luma[width + x] = static_cast<std::uint8_t>(x + 128);
  }
  Bytes chroma(width);
  Bytes straight;
  Bytes vector;
  for (int u = 0; u < 256; ++u) {
    for (std::uint32_t p = 0; p < width / 2; ++p) {
      chroma[2 * p] = static_cast<std::uint8_t>(u);
      chroma[2 * p + 1] = static_cast<std::uint8_t>(p / 128);
    }
    ASSERT_TRUE(pk::nv12_to_bgra(Form::straight, straight, width, 2, luma, width, chroma, width));
    for (Form form : vector_forms()) {
      ASSERT_TRUE(pk::nv12_to_bgra(form, vector, width, 2, luma, width, chroma, width));
      ASSERT_TRUE(vector == straight) << name_of(form) << " U = " << u;
    }
  }
}

// Random pictures of every small width, odd and even heights, padded
// strides and chroma cut short; the output buffer starts with the same
// leftover bytes for every form, so uncovered pixels are compared too.
TEST(Nv12ToBgra, VectorFormsMatchStraightOnRandomPictures) {
  std::mt19937 random(7);
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t width = round < 100 ? static_cast<std::uint32_t>(round + 1) : static_cast<std::uint32_t>(1 + below(700));
    const std::uint32_t height = static_cast<std::uint32_t>(1 + below(9));
    const std::size_t luma_stride = width + below(40);
    const std::size_t chroma_stride = 2 * ((width + 1) / 2) + below(40);
    Bytes luma((height - 1) * luma_stride + width);
    const std::size_t last_start = ((height - 1) / 2) * chroma_stride;
    std::size_t chroma_size = last_start + 2 * ((width + 1) / 2);
    // Even widths may have their last chroma row cut anywhere after its start.
    const bool cut = width % 2 == 0 && below(2) == 0;
    if (cut) chroma_size = last_start + below(chroma_size - last_start + 1);
    Bytes chroma(chroma_size);
    for (auto& b : luma) b = static_cast<std::uint8_t>(random());
    for (auto& b : chroma) b = static_cast<std::uint8_t>(random());
    Bytes leftover(static_cast<std::size_t>(width) * 4 * height + below(64));
    for (auto& b : leftover) b = static_cast<std::uint8_t>(random());
    Bytes straight = leftover;
    ASSERT_TRUE(pk::nv12_to_bgra(Form::straight, straight, width, height, luma, luma_stride, chroma, chroma_stride));
    for (Form form : vector_forms()) {
      for (const auto& [stores, stores_name] : {std::pair{pk::Stores::cached, "cached"},
                                                std::pair{pk::Stores::streaming, "streaming"},
                                                std::pair{pk::Stores::row_by_row, "row by row"}}) {
        Bytes vector = leftover;
        ASSERT_TRUE(pk::nv12_to_bgra(form, vector, width, height, luma, luma_stride, chroma, chroma_stride, stores));
        ASSERT_TRUE(vector == straight) << name_of(form) << " width " << width << " height " << height << " chroma "
                                        << chroma_size << " " << stores_name;
      }
    }
  }
}

// Wide rows whose pairs of rows start at every multiple of 8 bytes from a
// cache line: a width of 259 puts 2 × 1036 bytes between the first rows of
// consecutive pairs, which is 24 modulo 64.
TEST(Nv12ToBgra, VectorFormsMatchStraightWhereverTheRowsStart) {
  constexpr std::uint32_t width = 259;
  constexpr std::uint32_t height = 16;
  constexpr std::size_t chroma_stride = 2 * ((width + 1) / 2);
  std::mt19937 random(3);
  Bytes luma(static_cast<std::size_t>(width) * height);
  Bytes chroma(chroma_stride * height / 2);
  for (auto& b : luma) b = static_cast<std::uint8_t>(random());
  for (auto& b : chroma) b = static_cast<std::uint8_t>(random());
  Bytes straight;
  ASSERT_TRUE(pk::nv12_to_bgra(Form::straight, straight, width, height, luma, width, chroma, chroma_stride));
  for (Form form : vector_forms()) {
    Bytes vector;
    ASSERT_TRUE(pk::nv12_to_bgra(form, vector, width, height, luma, width, chroma, chroma_stride));
    ASSERT_TRUE(vector == straight) << name_of(form);
  }
}

// From kRowByRowFrom bytes of output on, the conversion goes one row at a
// time; the bytes stay the straight form's.
TEST(Nv12ToBgra, PicturesFromTheRowByRowSizeOnMatchStraight) {
  constexpr std::uint32_t width = 1040;
  constexpr std::uint32_t height = static_cast<std::uint32_t>(pk::kRowByRowFrom / (width * 4) + 1);
  std::mt19937 random(5);
  Bytes luma(static_cast<std::size_t>(width) * height);
  Bytes chroma(static_cast<std::size_t>(width) * ((height + 1) / 2));
  for (auto& b : luma) b = static_cast<std::uint8_t>(random());
  for (auto& b : chroma) b = static_cast<std::uint8_t>(random());
  Bytes straight;
  ASSERT_TRUE(pk::nv12_to_bgra(Form::straight, straight, width, height, luma, width, chroma, width));
  Bytes out;
  ASSERT_TRUE(nv12_to_bgra(out, width, height, luma, width, chroma, width));
  ASSERT_GE(out.size(), pk::kRowByRowFrom);
  EXPECT_TRUE(out == straight);
}

// The row kernels by themselves, with each row's output starting at every
// multiple of 8 bytes from a cache line (and a few between), the second row
// at the same place in its line, at another or absent, over row lengths
// around each form's steps. Where the kernel stops, the straight kernel
// finishes the row, as the conversion does; the bytes around the rows must
// stay as they were.
TEST(Nv12ToBgra, RowKernelsMatchStraightWhereverTheOutputStarts) {
  std::mt19937 random(11);
  constexpr std::size_t most_pairs = 140;
  Bytes luma(2 * 2 * most_pairs);
  Bytes chroma(2 * most_pairs);
  for (auto& b : luma) b = static_cast<std::uint8_t>(random());
  for (auto& b : chroma) b = static_cast<std::uint8_t>(random());
  // Room for two rows, each placed within its own 64-byte-aligned region.
  constexpr std::size_t region = 8 * most_pairs + 128;
  std::vector<std::uint8_t> storage(2 * region + 64);
  std::uint8_t* const base = storage.data() + (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64;
  for (auto& b : storage) b = static_cast<std::uint8_t>(random());
  const std::vector<std::uint8_t> leftover = storage;
  struct Kernel {
    const char* name;
    pk::Form form;
    std::size_t (*rows)(std::uint8_t*, std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                        std::size_t);
  };
  std::vector<Kernel> kernels;
  for (Form form : vector_forms()) {
    const pk::RowKernels& k = pk::kernels(form);
    kernels.push_back({"cached", form, k.nv12_rows});
    if (k.nv12_rows_streaming != nullptr) kernels.push_back({"streaming", form, k.nv12_rows_streaming});
  }
  const auto convert = [&](const Kernel* kernel, std::size_t first_at, std::optional<std::size_t> second_at,
                           std::size_t pairs) {
    storage = leftover;
    std::uint8_t* out_first = base + first_at;
    std::uint8_t* out_second = second_at ? base + region + *second_at : nullptr;
    const std::uint8_t* luma_second = second_at ? luma.data() + 2 * most_pairs : nullptr;
    const pk::RowKernels& straight = pk::straight_kernels;
    std::size_t done = 0;
    if (kernel != nullptr) done = kernel->rows(out_first, out_second, luma.data(), luma_second, chroma.data(), pairs);
    straight.nv12_rows(out_first + 8 * done, second_at ? out_second + 8 * done : nullptr, luma.data() + 2 * done,
                       second_at ? luma_second + 2 * done : nullptr, chroma.data() + 2 * done, pairs - done);
    return storage;
  };
  for (std::size_t pairs : {0, 1, 3, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 71, 96, 127, 128, 129, 140}) {
    for (std::size_t first_at : {0, 4, 8, 16, 24, 32, 40, 48, 56, 60}) {
      for (std::optional<std::size_t> second_at :
           {std::optional<std::size_t>(), std::optional(first_at), std::optional((first_at + 8) % 64),
            std::optional((first_at + 32) % 64)}) {
        const auto want = convert(nullptr, first_at, second_at, pairs);
        for (const Kernel& kernel : kernels) {
          ASSERT_TRUE(convert(&kernel, first_at, second_at, pairs) == want)
              << name_of(kernel.form) << " " << kernel.name << " pairs " << pairs << " first at " << first_at
              << " second at " << (second_at ? static_cast<long>(*second_at) : -1L);
        }
      }
    }
  }
}

TEST(Nv12ToBgra, ShortChromaLeavesTheRestOfTheRowAlone) {
  // Width 8, two rows, one chroma row holding three whole pairs and a half.
  const Bytes luma(16, 235);
  const Bytes chroma = {128, 128, 128, 128, 128, 128, 128};
  for (Form form : {Form::straight, Form::sse2, Form::avx2, Form::avx512}) {
    if (!pk::available(form)) continue;
    SCOPED_TRACE(name_of(form));
    Bytes out(64, 0xAB);
    ASSERT_TRUE(pk::nv12_to_bgra(form, out, 8, 2, luma, 8, chroma, 8));
    for (std::size_t row = 0; row < 2; ++row) {
      for (std::size_t x = 0; x < 8; ++x) {
        const std::uint8_t* px = out.data() + row * 32 + x * 4;
        const std::array<std::uint8_t, 4> want = x < 6 ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                                                       : std::array<std::uint8_t, 4>{0xAB, 0xAB, 0xAB, 0xAB};
        EXPECT_EQ((std::array{px[0], px[1], px[2], px[3]}), want) << row << "," << x;
      }
    }
  }
}

TEST(Nv12ToBgra, ReusesTheBufferAndCutsItToSize) {
  const Bytes luma(4 * 2, 16);
  const Bytes chroma(4, 128);
  Bytes out(1000, 7);
  const std::uint8_t* storage = out.data();
  ASSERT_TRUE(nv12_to_bgra(out, 4, 2, luma, 4, chroma, 4));
  EXPECT_EQ(out.size(), 32u);
  EXPECT_EQ(out.data(), storage);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 4 == 3 ? 255 : 0) << i;
}

TEST(Nv12ToBgra, RefusesBuffersShorterThanTheirSizesAndZeroWidth) {
  // A 5 × 3 picture with padded strides: luma needs 2 × 8 + 5 bytes; chroma
  // rows start at 0 and 8 and the odd last column needs bytes 12 and 13 of
  // the second.
  struct Case {
    const char* name;
    std::uint32_t width;
    std::size_t luma_size;
    std::size_t chroma_size;
    bool accepted;
  };
  const Case cases[] = {
      {"exact sizes", 5, 21, 14, true},
      {"zero width", 0, 21, 14, false},
      {"luma one byte short", 5, 20, 14, false},
      {"odd column's pair cut in half", 5, 21, 13, false},
      {"last chroma row past the end", 4, 21, 7, false},
      {"last chroma row starting at the end", 4, 21, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes luma(c.luma_size, 100);
    const Bytes chroma(c.chroma_size, 120);
    Bytes out(3, 9);
    EXPECT_EQ(nv12_to_bgra(out, c.width, 3, luma, 8, chroma, 8), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(out, Bytes(3, 9));
    }
  }
  Bytes out;
  EXPECT_FALSE(nv12_to_bgra(out, 0xFFFFFFFF, 0xFFFFFFFF, Bytes(0xFFFF), 0, Bytes(0xFFFF), 0));
}

TEST(PixelConversions, RefuseStridesShorterThanARow) {
  // Overlapping rows would let a handful of bytes describe billions of rows.
  struct Case {
    const char* name;
    std::size_t luma_stride;
    std::size_t chroma_stride;
    bool accepted;
  };
  const Case nv12_cases[] = {
      {"both strides a whole row", 5, 6, true},
      {"luma stride zero", 0, 6, false},
      {"luma stride one short", 4, 6, false},
      {"chroma stride without the odd column's pair", 5, 4, false},
      {"chroma stride zero", 5, 0, false},
  };
  for (const Case& c : nv12_cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(nv12_to_bgra(out, 5, 4, Bytes(64), c.luma_stride, Bytes(64), c.chroma_stride), c.accepted);
  }
  EXPECT_FALSE(nv12_to_bgra(*std::make_unique<Bytes>(), 16, 0xFFFFFFFF, Bytes(64), 0, Bytes(64), 0));

  EXPECT_TRUE(bgra_to_nv12(4, 2, 16, Bytes(32)).has_value());
  EXPECT_FALSE(bgra_to_nv12(4, 2, 15, Bytes(32)).has_value());
  EXPECT_FALSE(bgra_to_nv12(4, 0xFFFFFFFE, 0, Bytes(64)).has_value());

  EXPECT_TRUE(thumbnail_jpeg(4, 2, 16, Bytes(32), 400).has_value());
  EXPECT_FALSE(thumbnail_jpeg(4, 2, 12, Bytes(32), 400).has_value());
  EXPECT_FALSE(thumbnail_jpeg(4, 0xFFFFFFFF, 0, Bytes(16), 400).has_value());
}

// --- BGRA to NV12 -------------------------------------------------------------

TEST(BgraToNv12, KnownColours) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 3> bgr;
    std::uint8_t y, u, v;
  };
  const Case cases[] = {
      {"white", {255, 255, 255}, 235, 128, 128},
      {"black", {0, 0, 0}, 16, 128, 128},
      // V = ((−10 × 255 + 128) >> 8) + 128: −2,422 >> 8 rounds down to −10.
      {"blue", {255, 0, 0}, 32, 240, 118},
      {"red", {0, 0, 255}, 63, 102, 240},
  };
  for (const Case& c : cases) {
    for (Form form : {Form::straight, Form::sse2, Form::avx2, Form::avx512}) {
      if (!pk::available(form)) continue;
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(name_of(form));
      // 34 pixels wide: a whole vector step and a straight tail.
      Bytes bgra;
      for (int i = 0; i < 34 * 2; ++i) bgra.insert(bgra.end(), {c.bgr[0], c.bgr[1], c.bgr[2], 0});
      const auto nv12 = pk::bgra_to_nv12(form, 34, 2, 34 * 4, bgra);
      ASSERT_TRUE(nv12.has_value());
      Bytes want(34 * 2, c.y);
      for (int i = 0; i < 17; ++i) want.insert(want.end(), {c.u, c.v});
      EXPECT_EQ(nv12->bytes, want);
    }
  }
}

TEST(BgraToNv12, DropsOddEdgesAndTakesChromaFromTheTopLeftPixel) {
  // 3 × 3: blue at (0, 0), white elsewhere in the kept block, red in the
  // dropped column and row.
  const Bytes bgra = bgra_pixels({{255, 0, 0}, {255, 255, 255}, {0, 0, 255},  //
                                  {255, 255, 255}, {255, 255, 255}, {0, 0, 255},
                                  {0, 0, 255}, {0, 0, 255}, {0, 0, 255}});
  const auto nv12 = bgra_to_nv12(3, 3, 12, bgra);
  ASSERT_TRUE(nv12.has_value());
  EXPECT_EQ(*nv12, (Nv12Picture{2, 2, {32, 235, 235, 235, 240, 118}}));

  const auto empty = bgra_to_nv12(1, 1, 4, bgra_pixels({{1, 2, 3}}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, Nv12Picture{});
}

// Every (B, G, R) through each vector form's luma and chroma kernels against
// the straight ones: one row per red value holding every (blue, green); the
// chroma kernels read every other pixel, so they also run a pixel further on.
TEST(BgraToNv12, VectorFormsMatchStraightForEveryColour) {
  constexpr std::size_t count = 256 * 256;
  Bytes row(4 * count + 4);
  Bytes straight_luma(count);
  Bytes vector_luma(count);
  Bytes straight_chroma(2 * count);
  Bytes vector_chroma(2 * count);
  const auto vector_rows = [&](const pk::RowKernels& k, Bytes& luma, Bytes& chroma) {
    // Whatever a vector kernel leaves over is finished straight, as the
    // conversion does.
    const std::size_t x = k.luma_row(luma.data(), row.data(), count);
    pk::straight_kernels.luma_row(luma.data() + x, row.data() + 4 * x, count - x);
    for (std::size_t shift : {0, 1}) {
      std::uint8_t* out = chroma.data() + shift * count;
      const std::uint8_t* in = row.data() + 4 * shift;
      const std::size_t p = k.chroma_row(out, in, count / 2);
      pk::straight_kernels.chroma_row(out + 2 * p, in + 8 * p, count / 2 - p);
    }
  };
  for (int red = 0; red < 256; ++red) {
    for (std::size_t i = 0; i < count; ++i) {
      row[4 * i] = static_cast<std::uint8_t>(i);
      row[4 * i + 1] = static_cast<std::uint8_t>(i >> 8);
      row[4 * i + 2] = static_cast<std::uint8_t>(red);
      row[4 * i + 3] = static_cast<std::uint8_t>(i * 7);
    }
    vector_rows(pk::straight_kernels, straight_luma, straight_chroma);
    for (Form form : vector_forms()) {
      vector_rows(pk::kernels(form), vector_luma, vector_chroma);
      ASSERT_TRUE(vector_luma == straight_luma) << name_of(form) << " red " << red;
      ASSERT_TRUE(vector_chroma == straight_chroma) << name_of(form) << " red " << red;
    }
  }
}

TEST(BgraToNv12, VectorFormsMatchStraightOnRandomPictures) {
  std::mt19937 random(11);
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // One recycled picture per form, holding the last round's larger or
  // smaller picture, must come out as a fresh one does.
  std::vector<Nv12Picture> recycled(vector_forms().size());
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t width = round < 100 ? static_cast<std::uint32_t>(round + 1) : static_cast<std::uint32_t>(1 + below(700));
    const std::uint32_t height = static_cast<std::uint32_t>(1 + below(9));
    const std::size_t stride = 4 * width + 4 * below(10);
    const std::size_t rows = height & ~1u;
    // Exactly the bytes that are read, so any read past them is caught.
    Bytes bgra(rows == 0 ? 0 : (rows - 1) * stride + 4 * (width & ~1u));
    for (auto& b : bgra) b = static_cast<std::uint8_t>(random());
    const auto straight = pk::bgra_to_nv12(Form::straight, width, height, stride, bgra);
    ASSERT_TRUE(straight.has_value());
    EXPECT_EQ(straight->bytes.size(), straight->width * straight->height * 3 / 2);
    for (std::size_t f = 0; f < vector_forms().size(); ++f) {
      const Form form = vector_forms()[f];
      const auto vector = pk::bgra_to_nv12(form, width, height, stride, bgra);
      ASSERT_TRUE(vector.has_value());
      ASSERT_TRUE(*vector == *straight) << name_of(form) << " width " << width << " height " << height;
      ASSERT_TRUE(pk::bgra_to_nv12(form, recycled[f], width, height, stride, bgra));
      ASSERT_TRUE(recycled[f] == *straight) << name_of(form) << " recycled, width " << width << " height " << height;
    }
  }
}

TEST(BgraToNv12, RefusesBytesShorterThanTheRowsRead) {
  // 5 × 3 keeps 4 × 2: one 40-byte stride and 16 bytes of the second row.
  EXPECT_TRUE(bgra_to_nv12(5, 3, 40, Bytes(56)).has_value());
  EXPECT_FALSE(bgra_to_nv12(5, 3, 40, Bytes(55)).has_value());
  EXPECT_FALSE(bgra_to_nv12(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Bytes(64)).has_value());
  // Refused into a picture: what it held stays.
  Nv12Picture held{2, 2, Bytes{1, 2, 3, 4, 5, 6}};
  EXPECT_FALSE(bgra_to_nv12(held, 5, 3, 40, Bytes(55)));
  EXPECT_EQ(held, (Nv12Picture{2, 2, Bytes{1, 2, 3, 4, 5, 6}}));
}

// --- thumbnails -----------------------------------------------------------------

// The box average spelled out pixel by pixel.
Bytes box_average(std::uint32_t w, std::uint32_t h, const Bytes& bgra, std::uint32_t ow, std::uint32_t oh) {
  Bytes rgb;
  for (std::uint64_t v = 0; v < oh; ++v) {
    const std::uint64_t y0 = v * h / oh;
    const std::uint64_t y1 = std::max((v + 1) * h / oh, y0 + 1);
    for (std::uint64_t u = 0; u < ow; ++u) {
      const std::uint64_t x0 = u * w / ow;
      const std::uint64_t x1 = std::max((u + 1) * w / ow, x0 + 1);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint64_t y = y0; y < y1; ++y) {
        for (std::uint64_t x = x0; x < x1; ++x) {
          for (int c = 0; c < 3; ++c) sum[c] += bgra[(y * w + x) * 4 + 2 - c];
        }
      }
      for (auto s : sum) rgb.push_back(static_cast<std::uint8_t>(s / ((x1 - x0) * (y1 - y0))));
    }
  }
  return rgb;
}

TEST(ThumbnailRaster, ScalesByTheLongerSideAndAveragesBoxes) {
  struct Case {
    std::uint32_t w, h, largest, ow, oh;
  };
  const Case cases[] = {
      {1000, 500, 400, 400, 200},  // factor 2.5: boxes of 2 or 3
      {500, 1000, 400, 200, 400},
      {300, 100, 400, 300, 100},   // never enlarged: pixels copied
      {8, 5, 4, 4, 3},             // 2.5 rounds away from zero
      {401, 1, 400, 400, 1},       // a side that rounds to nothing keeps one pixel
      {1, 1, 400, 1, 1},
      {7, 3, 0, 1, 1},
      {3, 600, 2, 1, 2},           // boxes too tall for 16-bit column sums
  };
  std::mt19937 random(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " to " << c.largest);
    Bytes bgra(static_cast<std::size_t>(c.w) * c.h * 4);
    for (auto& b : bgra) b = static_cast<std::uint8_t>(random());
    const auto raster = pk::thumbnail_raster(c.w, c.h, c.w * 4, bgra, c.largest);
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(raster->width, c.ow);
    EXPECT_EQ(raster->height, c.oh);
    EXPECT_TRUE(raster->rgb == box_average(c.w, c.h, bgra, c.ow, c.oh));
  }
}

TEST(ThumbnailRaster, HonoursTheStrideAndCopiesUnscaledPixels) {
  // 2 × 2 with 4 bytes of padding per row.
  const Bytes bgra = {1, 2, 3, 0, 4, 5, 6, 0, 99, 99, 99, 99, 7, 8, 9, 0, 10, 11, 12, 0};
  const auto raster = pk::thumbnail_raster(2, 2, 12, bgra, 400);
  ASSERT_TRUE(raster.has_value());
  EXPECT_EQ(raster->rgb, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
  EXPECT_FALSE(pk::thumbnail_raster(2, 2, 12, Bytes(bgra.begin(), bgra.end() - 1), 400).has_value());
}

TEST(ThumbnailRaster, SumsBoxesTooLargeForThirtyTwoBits) {
  // 17 million white rows in a single box: its sums pass 2^32.
  const Bytes white(std::size_t{17'000'000} * 4, 255);
  const auto raster = pk::thumbnail_raster(1, 17'000'000, 4, white, 1);
  ASSERT_TRUE(raster.has_value());
  EXPECT_EQ(raster->rgb, (Bytes{255, 255, 255}));
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  Bytes pixels;
};

Decoded decode_jpeg(const Bytes& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  Decoded out{info.output_width, info.output_height, info.output_components, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(info.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

TEST(ThumbnailJpeg, DecodesToTheScaledSizeAndColour) {
  struct Case {
    std::uint32_t w, h, ow, oh;
  };
  for (const Case& c : {Case{1000, 500, 400, 200}, Case{1, 1, 1, 1}, Case{300, 100, 300, 100}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    // An even orange, so the decoded colour can be checked loosely.
    Bytes bgra;
    for (std::size_t i = 0; i < static_cast<std::size_t>(c.w) * c.h; ++i) bgra.insert(bgra.end(), {40, 140, 230, 255});
    const auto jpeg = thumbnail_jpeg(c.w, c.h, c.w * 4, bgra, 400);
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    const Decoded decoded = decode_jpeg(*jpeg);
    EXPECT_EQ(decoded.width, c.ow);
    EXPECT_EQ(decoded.height, c.oh);
    ASSERT_EQ(decoded.components, 3);
    const std::size_t middle = (static_cast<std::size_t>(c.oh / 2) * c.ow + c.ow / 2) * 3;
    EXPECT_NEAR(decoded.pixels[middle], 230, 4);
    EXPECT_NEAR(decoded.pixels[middle + 1], 140, 4);
    EXPECT_NEAR(decoded.pixels[middle + 2], 40, 4);
  }
}

TEST(ThumbnailJpeg, NoneForEmptyOrShortPictures) {
  EXPECT_FALSE(thumbnail_jpeg(0, 10, 0, Bytes(), 400).has_value());
  EXPECT_FALSE(thumbnail_jpeg(10, 0, 40, Bytes(), 400).has_value());
  EXPECT_FALSE(thumbnail_jpeg(10, 2, 40, Bytes(79), 400).has_value());
  EXPECT_TRUE(thumbnail_jpeg(10, 2, 40, Bytes(80), 400).has_value());
}

}  // namespace
}  // namespace pavrel::pixels_test
