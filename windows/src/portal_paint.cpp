#include "pavrel/windows/portal_paint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pavrel::win {

StretchMode portal_stretch_mode(std::int32_t client_width, std::int32_t client_height, std::int32_t picture_width,
                                std::int32_t picture_height) {
  return client_width < picture_width || client_height < picture_height ? StretchMode::Halftone
                                                                        : StretchMode::ColorOnColor;
}

std::uint32_t portal_font_dpi(double scale) {
  const double dpi = std::round(scale * 96.0);
  if (std::isnan(dpi) || dpi <= 0.0) return 0;
  constexpr double kTop = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  if (dpi >= kTop) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(dpi);
}

PixelRect banner_measure_box(std::int32_t client_width, std::int32_t client_height, double scale) {
  const std::int64_t margin = round_to_pixels(24.0 * scale);
  return PixelRect{saturate_pixels(margin), 0, saturate_pixels(client_width - margin), client_height};
}

PixelRect banner_text_box(const PixelRect& measure_box, std::int32_t client_height, std::int32_t text_height) {
  const std::int64_t top = (static_cast<std::int64_t>(client_height) - text_height) / 2;
  return PixelRect{measure_box.left, saturate_pixels(top), measure_box.right, saturate_pixels(top + text_height)};
}

std::int32_t count_notice_lines(std::int32_t text_height, std::int32_t line_height) {
  const std::int64_t line = line_height < 2 ? 1 : line_height;
  const std::int64_t lines = (static_cast<std::int64_t>(text_height) + line / 2) / line;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(lines, 1, 3));
}

PixelRect wrapped_notice_box(const NoticeLayout& layout, std::int32_t text_height) {
  const std::int64_t band_height = static_cast<std::int64_t>(layout.band.bottom) - layout.band.top;
  PixelRect box = layout.text;
  box.top = saturate_pixels(layout.band.top + (band_height - text_height) / 2);
  return box;
}

PortalPaintPlan plan_portal_paint(const PortalPaintInput& in) {
  PortalPaintPlan plan;
  plan.client = PixelRect{0, 0, in.client_width, in.client_height};
  if (in.picture_width) {
    plan.picture = true;
    plan.stretch = portal_stretch_mode(in.client_width, in.client_height, *in.picture_width, in.picture_height);
  }
  if (in.status) {
    plan.banner = true;
    plan.banner_measure = banner_measure_box(in.client_width, in.client_height, in.scale);
  }
  plan.band = in.notice;
  return plan;
}

}  // namespace pavrel::win
