#include "pavrel/windows/clipboard_image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "pavrel/testing/png_fixture.hpp"

namespace pavrel::win::clipboard_image_test {
namespace {

using testing::PngFixture;
using testing::read_png_rgba;
using testing::write_png;

struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct DibHeader {
  std::uint32_t size = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bits = 32;
  std::uint32_t compression = 0;
};

// A header padded to `pixel_offset` (the header size when 0), then `pixels`.
Bytes make_dib(const DibHeader& h, const Bytes& pixels, std::size_t pixel_offset = 0) {
  Bytes dib(pixel_offset != 0 ? pixel_offset : std::max<std::size_t>(h.size, 20), 0);
  put_u32(dib, 0, h.size);
  put_u32(dib, 4, static_cast<std::uint32_t>(h.width));
  put_u32(dib, 8, static_cast<std::uint32_t>(h.height));
  dib[12] = 1;
  dib[14] = static_cast<std::uint8_t>(h.bits);
  dib[15] = static_cast<std::uint8_t>(h.bits >> 8);
  put_u32(dib, 16, h.compression);
  dib.insert(dib.end(), pixels.begin(), pixels.end());
  return dib;
}

// Rows of a picture (top row first) stored as a DIB stores them.
Bytes store_rows(const std::vector<std::vector<Pixel>>& rows, int bits, bool bottom_up) {
  Bytes out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[bottom_up ? rows.size() - 1 - i : i];
    const std::size_t start = out.size();
    for (const Pixel& p : row) {
      out.insert(out.end(), {p.b, p.g, p.r});
      if (bits == 32) out.push_back(p.a);
    }
    while ((out.size() - start) % 4 != 0) out.push_back(0xEE);  // row padding
  }
  return out;
}

std::vector<Pixel> decode_png_pixels(const Bytes& png, std::uint32_t width, std::uint32_t height) {
  const auto rgba = read_png_rgba(png);
  if (!rgba || rgba->width != width || rgba->height != height) return {};
  std::vector<Pixel> out;
  for (std::size_t i = 0; i + 3 < rgba->pixels.size(); i += 4) {
    out.push_back({rgba->pixels[i], rgba->pixels[i + 1], rgba->pixels[i + 2], rgba->pixels[i + 3]});
  }
  return out;
}

const std::vector<std::vector<Pixel>> kThreeByTwo = {
    {{1, 2, 3, 4}, {10, 20, 30, 40}, {100, 110, 120, 130}},
    {{200, 201, 202, 203}, {7, 8, 9, 0}, {255, 254, 253, 252}},
};

std::vector<Pixel> flatten(const std::vector<std::vector<Pixel>>& rows, bool opaque) {
  std::vector<Pixel> out;
  for (const auto& row : rows) {
    for (Pixel p : row) {
      if (opaque) p.a = 255;
      out.push_back(p);
    }
  }
  return out;
}

struct LayoutCase {
  const char* name;
  DibHeader header;
  bool bottom_up;
  std::size_t pixel_offset;  // 0: right after the header
};

TEST(DibToPng, ConvertsEveryAcceptedLayout) {
  const LayoutCase cases[] = {
      {"24-bit bottom-up", {40, 3, 2, 24, 0}, true, 0},
      {"24-bit top-down", {40, 3, -2, 24, 0}, false, 0},
      {"32-bit bottom-up", {40, 3, 2, 32, 0}, true, 0},
      {"32-bit top-down", {40, 3, -2, 32, 0}, false, 0},
      {"bitfields, 40-byte header: pixels after the masks", {40, 3, 2, 32, 3}, true, 52},
      {"bitfields, V4 header", {108, 3, 2, 32, 3}, true, 108},
      {"bitfields, V5 header", {124, 3, -2, 32, 3}, false, 124},
      {"BI_RGB, V5 header", {124, 3, 2, 32, 0}, true, 124},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes dib = make_dib(c.header, store_rows(kThreeByTwo, c.header.bits, c.bottom_up), c.pixel_offset);
    const auto png = dib_to_png(dib, kClipboardMaxPixels);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(decode_png_pixels(*png, 3, 2), flatten(kThreeByTwo, c.header.bits == 24));
  }
}

TEST(DibToPng, TopLeftOfABottomUpPictureIsTheFirstPixelOfTheLastStoredRow) {
  // 2 x 2 at 24 bits: 6 bytes of pixels and 2 of padding a row.
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 0, 0, /* top row: */ 7, 8, 9, 10, 11, 12, 0, 0};
  const auto png = dib_to_png(make_dib({40, 2, 2, 24, 0}, pixels), kClipboardMaxPixels);
  ASSERT_TRUE(png.has_value());
  const auto got = decode_png_pixels(*png, 2, 2);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Pixel{9, 8, 7, 255}));
  EXPECT_EQ(got[3], (Pixel{6, 5, 4, 255}));

  const auto single = dib_to_png(make_dib({40, 1, 1, 32, 0}, {30, 20, 10, 40}), kClipboardMaxPixels);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(decode_png_pixels(*single, 1, 1), (std::vector<Pixel>{{10, 20, 30, 40}}));
}

TEST(DibToPng, AllZeroAlphaMeansOpaqueButOneNonZeroKeepsEveryAlpha) {
  std::vector<std::vector<Pixel>> rows = {{{1, 2, 3, 0}, {4, 5, 6, 0}}, {{7, 8, 9, 0}, {10, 11, 12, 0}}};
  auto png = dib_to_png(make_dib({40, 2, 2, 32, 0}, store_rows(rows, 32, true)), kClipboardMaxPixels);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(decode_png_pixels(*png, 2, 2), flatten(rows, true));

  rows[1][1].a = 1;
  png = dib_to_png(make_dib({40, 2, 2, 32, 0}, store_rows(rows, 32, true)), kClipboardMaxPixels);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(decode_png_pixels(*png, 2, 2), flatten(rows, false));
}

struct RefusedCase {
  const char* name;
  Bytes dib;
  std::uint64_t max_pixels;
};

TEST(DibToPng, RefusesWhatItCannotConvertAndFieldsThatLie) {
  const Bytes four_pixels(16, 0x40);
  Bytes truncated_header = make_dib({40, 1, 1, 32, 0}, {1, 2, 3, 4});
  truncated_header.resize(19);
  // Stride 262,144 x 16,385 rows is just past 2^32: a 32-bit product would
  // wrap to a single row, which these bytes hold.
  const Bytes wrapped_rows = make_dib({40, 65536, 16385, 32, 0}, Bytes(262'144 + 64, 1));
  Bytes short_last_row = make_dib({40, 3, 2, 24, 0}, store_rows(kThreeByTwo, 24, true));
  short_last_row.pop_back();
  constexpr auto kAny = std::numeric_limits<std::uint64_t>::max();

  const RefusedCase cases[] = {
      {"empty", {}, kClipboardMaxPixels},
      {"truncated header", truncated_header, kClipboardMaxPixels},
      {"header size 39", make_dib({39, 1, 1, 32, 0}, four_pixels), kClipboardMaxPixels},
      {"16-bit", make_dib({40, 1, 1, 16, 0}, four_pixels), kClipboardMaxPixels},
      {"8-bit paletted", make_dib({40, 1, 1, 8, 0}, four_pixels), kClipboardMaxPixels},
      {"BI_RLE8", make_dib({40, 1, 1, 8, 1}, four_pixels), kClipboardMaxPixels},
      {"bitfields at 24 bits", make_dib({40, 1, 1, 24, 3}, four_pixels), kClipboardMaxPixels},
      {"BI_JPEG", make_dib({40, 1, 1, 32, 4}, four_pixels), kClipboardMaxPixels},
      {"width 0", make_dib({40, 0, 1, 32, 0}, four_pixels), kClipboardMaxPixels},
      {"negative width", make_dib({40, -1, 1, 32, 0}, four_pixels), kClipboardMaxPixels},
      {"height 0", make_dib({40, 1, 0, 32, 0}, four_pixels), kClipboardMaxPixels},
      {"height INT32_MIN", make_dib({40, 1, INT32_MIN, 32, 0}, four_pixels), kAny},
      {"width INT32_MAX", make_dib({40, INT32_MAX, 1, 32, 0}, four_pixels), kAny},
      {"header size past the end", make_dib({0xFFFFFFF0u, 1, 1, 32, 0}, four_pixels, 40), kAny},
      {"stride x height past 2^32", wrapped_rows, kAny},
      {"one byte short of the last row", short_last_row, kClipboardMaxPixels},
      {"8,000 x 5,001 from the header alone", make_dib({40, 8000, 5001, 32, 0}, {}), kClipboardMaxPixels},
      {"one pixel over the given limit", make_dib({40, 4, 5, 32, 0}, Bytes(80, 1)), 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dib_to_png(c.dib, c.max_pixels).has_value());
  }
  EXPECT_TRUE(dib_to_png(make_dib({40, 4, 5, 32, 0}, Bytes(80, 1)), 20).has_value());
}

TEST(DibToPng, RoundTripGivesBackThePixels) {
  Bytes pixels;
  for (int i = 0; i < 7 * 5; ++i) {
    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i * 5)});
  }
  const auto png = dib_to_png(make_dib({40, 7, 5, 32, 0}, pixels), kClipboardMaxPixels);
  ASSERT_TRUE(png.has_value());
  const auto dib = png_to_dib(*png, kClipboardMaxPixels);
  ASSERT_TRUE(dib.has_value());
  ASSERT_EQ(dib->size(), 40 + pixels.size());
  EXPECT_EQ(Bytes(dib->begin() + 40, dib->end()), pixels);

  // A top-down 24-bit picture comes back bottom-up and opaque.
  const auto rows = store_rows(kThreeByTwo, 24, false);
  const auto png24 = dib_to_png(make_dib({40, 3, -2, 24, 0}, rows), kClipboardMaxPixels);
  ASSERT_TRUE(png24.has_value());
  const auto dib24 = png_to_dib(*png24, kClipboardMaxPixels);
  ASSERT_TRUE(dib24.has_value());
  auto opaque = kThreeByTwo;
  for (auto& row : opaque) {
    for (auto& p : row) p.a = 255;
  }
  EXPECT_EQ(Bytes(dib24->begin() + 40, dib24->end()), store_rows(opaque, 32, true));
}

// ---- png_to_dib

TEST(PngToDib, OneRgbaPixelGivesTheWholeHeaderAndFourBytes) {
  PngFixture f{1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{10, 20, 30, 40}}, {}, {}};
  const auto dib = png_to_dib(write_png(f), kClipboardMaxPixels);
  ASSERT_TRUE(dib.has_value());
  ASSERT_EQ(dib->size(), 44u);
  EXPECT_EQ(get_u32(*dib, 0), 40u);
  EXPECT_EQ(get_u32(*dib, 4), 1u);
  EXPECT_EQ(get_u32(*dib, 8), 1u);  // positive: bottom-up
  EXPECT_EQ((*dib)[12], 1);          // planes
  EXPECT_EQ((*dib)[14], 32);         // bits
  EXPECT_EQ(get_u32(*dib, 16), 0u);  // BI_RGB
  EXPECT_EQ(get_u32(*dib, 20), 4u);
  EXPECT_EQ(get_u32(*dib, 24), 2835u);
  EXPECT_EQ(get_u32(*dib, 28), 2835u);
  EXPECT_EQ(get_u32(*dib, 32), 0u);
  EXPECT_EQ(get_u32(*dib, 36), 0u);
  EXPECT_EQ(Bytes(dib->begin() + 40, dib->end()), (Bytes{30, 20, 10, 40}));
}

struct DecodeCase {
  const char* name;
  PngFixture fixture;
  std::vector<Pixel> expected;  // top row first
};

TEST(PngToDib, EveryColourTypeBecomesStraightBgra) {
  // 5 x 3, interlaced: every Adam7 pass that exists at this size holds pixels.
  PngFixture interlaced{5, 3, PNG_COLOR_TYPE_RGB, 8, true, {}, {}, {}};
  std::vector<Pixel> interlaced_expected;
  for (std::uint8_t y = 0; y < 3; ++y) {
    Bytes row;
    for (std::uint8_t x = 0; x < 5; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>(y * 5 + x);
      row.insert(row.end(), {v, static_cast<std::uint8_t>(v + 100), static_cast<std::uint8_t>(v + 200)});
      interlaced_expected.push_back({v, static_cast<std::uint8_t>(v + 100), static_cast<std::uint8_t>(v + 200), 255});
    }
    interlaced.rows.push_back(row);
  }
  const DecodeCase cases[] = {
      {"RGB", {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3, 4, 5, 6}}, {}, {}}, {{1, 2, 3, 255}, {4, 5, 6, 255}}},
      {"RGBA, two rows",
       {1, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {}, {}},
       {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{7, 200}}, {}, {}}, {{7, 7, 7, 255}, {200, 200, 200, 255}}},
      {"grey and alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{9, 100, 250, 0}}, {}, {}},
       {{9, 9, 9, 100}, {250, 250, 250, 0}}},
      {"2-bit grey", {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {{0b00011011}}, {}, {}},
       {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
      {"16-bit grey keeps the high byte",
       {2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {{0x80, 0x80, 0xFF, 0x00}}, {}, {}},
       {{128, 128, 128, 255}, {255, 255, 255, 255}}},
      {"16-bit RGBA",
       {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {{1, 0xFF, 2, 0xFF, 3, 0xFF, 4, 0xFF}}, {}, {}},
       {{1, 2, 3, 4}}},
      {"palette with tRNS",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1, 2}}, {10, 11, 12, 20, 21, 22, 30, 31, 32}, {0, 128}},
       {{10, 11, 12, 0}, {20, 21, 22, 128}, {30, 31, 32, 255}}},
      {"4-bit palette", {2, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {{0x10}}, {1, 2, 3, 4, 5, 6}, {}},
       {{4, 5, 6, 255}, {1, 2, 3, 255}}},
      {"interlaced", interlaced, interlaced_expected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dib = png_to_dib(write_png(c.fixture), kClipboardMaxPixels);
    ASSERT_TRUE(dib.has_value());
    const std::uint32_t w = c.fixture.width;
    const std::uint32_t h = c.fixture.height;
    ASSERT_EQ(dib->size(), 40 + std::size_t{w} * h * 4);
    EXPECT_EQ(get_u32(*dib, 4), w);
    EXPECT_EQ(get_u32(*dib, 8), h);
    std::vector<Pixel> got;
    for (std::uint32_t r = 0; r < h; ++r) {
      const std::size_t row = 40 + std::size_t{h - 1 - r} * w * 4;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t* p = dib->data() + row + x * 4;
        got.push_back({p[2], p[1], p[0], p[3]});
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

std::uint32_t crc32_of(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void append_chunk(Bytes& png, const char* type, const Bytes& data) {
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const std::uint32_t crc = crc32_of(png, start);
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

// A few dozen bytes claiming a picture of any size.
Bytes claiming_png(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (const std::uint32_t v : {width, height}) {
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  append_chunk(png, "IHDR", ihdr);
  append_chunk(png, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF});
  append_chunk(png, "IEND", {});
  return png;
}

TEST(PngToDib, RefusesBrokenAndOversizedPictures) {
  Bytes noise_rows;
  PngFixture big{64, 64, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
  std::uint32_t seed = 12345;
  for (int y = 0; y < 64; ++y) {
    Bytes row;
    for (int i = 0; i < 64 * 3; ++i) {
      seed = seed * 1103515245u + 12345u;
      row.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    big.rows.push_back(row);
  }
  const Bytes whole = write_png(big);
  ASSERT_TRUE(png_to_dib(whole, kClipboardMaxPixels).has_value());
  const std::string as_text(whole.begin(), whole.end());
  const std::size_t idat = as_text.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const Bytes truncated_idat(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(idat + 200));

  PngFixture four_by_five{4, 5, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, {}};
  four_by_five.rows.assign(5, Bytes(4, 9));
  const Bytes twenty_pixels = write_png(four_by_five);
  EXPECT_TRUE(png_to_dib(twenty_pixels, 20).has_value());

  Bytes bad_crc = write_png({1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{1, 2, 3, 4}}, {}, {}});
  bad_crc[29] ^= 0xFF;  // inside the IHDR's CRC

  const struct {
    const char* name;
    Bytes png;
    std::uint64_t max_pixels;
  } cases[] = {
      {"empty", {}, kClipboardMaxPixels},
      {"not a PNG", Bytes(100, 'x'), kClipboardMaxPixels},
      {"signature only", Bytes(whole.begin(), whole.begin() + 8), kClipboardMaxPixels},
      {"truncated IDAT", truncated_idat, kClipboardMaxPixels},
      {"bad header CRC", bad_crc, kClipboardMaxPixels},
      {"header claiming 8,000 x 5,001", claiming_png(8000, 5001), kClipboardMaxPixels},
      {"header claiming 2^31 - 1 square", claiming_png(0x7FFFFFFF, 0x7FFFFFFF), std::numeric_limits<std::uint64_t>::max()},
      {"one pixel over the given limit", twenty_pixels, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(png_to_dib(c.png, c.max_pixels).has_value());
  }
}

TEST(ClipboardImage, PrintsNothingAboutWhatItConverts) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  Bytes png = write_png({1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{1, 2, 3, 4}}, {}, {}});
  png[29] ^= 0xFF;
  EXPECT_FALSE(png_to_dib(png, kClipboardMaxPixels).has_value());
  // An ancillary chunk with a bad CRC only warns; the picture still decodes.
  Bytes warned = write_png({1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{1, 2, 3, 4}}, {}, {}});
  Bytes text_chunk;
  append_chunk(text_chunk, "tEXt", {'s', 'e', 'c', 'r', 'e', 't', 0, 'x'});
  text_chunk.back() ^= 0xFF;
  warned.insert(warned.begin() + 33, text_chunk.begin(), text_chunk.end());
  EXPECT_TRUE(png_to_dib(warned, kClipboardMaxPixels).has_value());
  EXPECT_FALSE(dib_to_png(Bytes(10, 0), kClipboardMaxPixels).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace pavrel::win::clipboard_image_test
