#pragma once
// Where the notice band, its text and its Stop control lie in a portal's
// client area, in window pixels. Every rounding is to the nearest integer,
// halves away from zero, saturated to 32 bits, so no size or scale overflows.

#include <cstdint>

namespace pavrel {

// Left and top inside, right and bottom outside.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

struct NoticeLayout {
  bool stop_control = false;
  PixelRect control;  // all zeros without the Stop control
  PixelRect band;
  PixelRect text;
  std::int32_t lines = 1;
  bool operator==(const NoticeLayout&) const = default;
};

// The window lays a notice out twice: with one line to learn the text's
// width, then with the number of lines the text wraps into at that width.
NoticeLayout notice_layout(std::int32_t width, std::int32_t height, double scale, bool stop_control,
                           std::int32_t lines);

// Nearest integer, halves away from zero, saturated; NaN gives 0.
std::int32_t round_to_pixels(double value);

// A sum or difference of pixel values, saturated to 32 bits.
std::int32_t saturate_pixels(std::int64_t value);

}  // namespace pavrel
