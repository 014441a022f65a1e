#include "pavrel/windows/screen_point.hpp"

#include <algorithm>
#include <cmath>

namespace pavrel::win {

double dpi_scale(std::uint32_t dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

std::int64_t pixel_offset(double coordinate, double scale, std::int64_t extent) {
  if (!std::isfinite(coordinate)) return 0;
  const double rounded = std::round(coordinate * scale);
  if (std::isnan(rounded)) return 0;
  // Clamped while still a double: converting a value outside the integer's
  // range would be undefined.
  const std::int64_t last = std::max<std::int64_t>(0, extent - 1);
  return static_cast<std::int64_t>(std::clamp(rounded, 0.0, static_cast<double>(last)));
}

ScreenPoint map_window_point(Point at, const FrameRect& frame, double scale) {
  const std::int64_t width = static_cast<std::int64_t>(frame.right) - frame.left;
  const std::int64_t height = static_cast<std::int64_t>(frame.bottom) - frame.top;
  return ScreenPoint{frame.left + pixel_offset(at.x, scale, width), frame.top + pixel_offset(at.y, scale, height)};
}

std::int64_t absolute_coordinate(std::int64_t pixel, std::int32_t origin, std::int32_t extent) {
  const std::int64_t span = std::max<std::int64_t>(extent, 2) - 1;
  return (pixel - origin) * 65535 / span;
}

AbsolutePoint absolute_point(ScreenPoint point, const VirtualScreen& screen) {
  return AbsolutePoint{absolute_coordinate(point.x, screen.x, screen.width),
                       absolute_coordinate(point.y, screen.y, screen.height)};
}

}  // namespace pavrel::win
