#include "pavrel/core/viewer/portal/notice_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pavrel {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::int32_t saturate_pixels(std::int64_t value) { return static_cast<std::int32_t>(std::clamp(value, kMin, kMax)); }

std::int32_t round_to_pixels(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
  if (rounded >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(rounded);
}

NoticeLayout notice_layout(std::int32_t width, std::int32_t height, double scale, bool stop_control,
                           std::int32_t lines) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  const double extra_lines = std::max<double>(static_cast<double>(lines) - 1.0, 0.0);
  const std::int64_t band = round_to_pixels((extra_lines * 18.0 + 32.0) * scale);
  const std::int64_t band_top = h - band;

  NoticeLayout layout;
  layout.stop_control = stop_control;
  layout.lines = lines;
  layout.band = PixelRect{0, saturate_pixels(band_top), width, height};

  std::int64_t text_right = w;
  if (stop_control) {
    const std::int64_t right = w - round_to_pixels(8.0 * scale);
    const std::int64_t left = right - round_to_pixels(64.0 * scale);
    const std::int64_t control_height = round_to_pixels(24.0 * scale);
    const std::int64_t top = band_top + (band - control_height) / 2;
    layout.control = PixelRect{saturate_pixels(left), saturate_pixels(top), saturate_pixels(right),
                               saturate_pixels(top + control_height)};
    text_right = left;
  }
  const std::int64_t margin = round_to_pixels(12.0 * scale);
  layout.text =
      PixelRect{saturate_pixels(margin), saturate_pixels(band_top), saturate_pixels(text_right - margin), height};
  return layout;
}

}  // namespace pavrel
