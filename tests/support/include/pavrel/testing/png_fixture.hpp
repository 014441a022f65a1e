#pragma once
// PNG files of every colour type and depth, written with libpng for the
// tests, and decoded back to 8-bit RGBA with libpng's simplified reader.

#include <cstdint>
#include <optional>
#include <vector>

#include "pavrel/proto/frame.hpp"

namespace pavrel::win::testing {

struct PngFixture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = 0;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<Bytes> rows;                 // packed as the file stores them
  std::vector<std::uint8_t> palette_rgb;   // three bytes per entry
  std::vector<std::uint8_t> palette_alpha; // the tRNS chunk of a palette
};

Bytes write_png(const PngFixture& fixture);

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;  // top row first, four bytes a pixel
};

std::optional<Rgba> read_png_rgba(const Bytes& png);

}  // namespace pavrel::win::testing
