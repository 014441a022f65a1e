#pragma once
// From a point in a shared window, in device-independent pixels from the
// top-left corner of its visible frame, to a pixel on the screen, and from
// there to the absolute coordinates that injected pointer input carries
// (0 to 65535 across the whole virtual desktop).

#include <cstdint>

#include "pavrel/proto/input_records.hpp"

namespace pavrel::win {

// A window's visible frame in physical screen pixels; right and bottom are
// one past the last pixel.
struct FrameRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const FrameRect&) const = default;
};

// The rectangle that holds every monitor, in physical screen pixels.
struct VirtualScreen {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const VirtualScreen&) const = default;
};

struct ScreenPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Physical pixels per device-independent pixel: the window's DPI over 96,
// or 1 when the DPI could not be read (0).
double dpi_scale(std::uint32_t dpi);

// One coordinate as a pixel offset into a frame `extent` pixels long:
// rounded to nearest (halves away from zero) and pulled inside the frame.
// A coordinate that is not a number or infinite counts as 0, and a frame
// narrower than one pixel has only offset 0.
std::int64_t pixel_offset(double coordinate, double scale, std::int64_t extent);

// The screen pixel under `at`; never outside the window's visible frame.
ScreenPoint map_window_point(Point at, const FrameRect& frame, double scale);

// One absolute coordinate: (pixel - origin) * 65535 / (extent - 1), with an
// extent below 2 counting as 2, in 64-bit arithmetic truncating toward zero.
// Exact for any pixel of a frame on a 32-bit screen (|pixel| below 2^47).
std::int64_t absolute_coordinate(std::int64_t pixel, std::int32_t origin, std::int32_t extent);

struct AbsolutePoint {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  bool operator==(const AbsolutePoint&) const = default;
};

AbsolutePoint absolute_point(ScreenPoint point, const VirtualScreen& screen);

}  // namespace pavrel::win
