#include "pavrel/windows/portal_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pavrel/core/viewer/portal/notice_layout.hpp"

namespace pavrel::win {
namespace {

// The system's hit codes.
constexpr std::int32_t kClient = 1;
constexpr std::int32_t kCaption = 2;
constexpr std::int32_t kLeft = 10;
constexpr std::int32_t kRight = 11;
constexpr std::int32_t kTop = 12;
constexpr std::int32_t kTopLeft = 13;
constexpr std::int32_t kTopRight = 14;
constexpr std::int32_t kBottom = 15;
constexpr std::int32_t kBottomLeft = 16;
constexpr std::int32_t kBottomRight = 17;

}  // namespace

double portal_scale_from_dpi(std::uint32_t dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

double portal_scale_from_dpi_word(std::uintptr_t wparam) {
  return portal_scale_from_dpi(static_cast<std::uint32_t>(wparam & 0xFFFF));
}

double portal_fit_factor(double frame_width, double frame_height, double scale, std::int32_t work_width,
                         std::int32_t work_height) {
  const double across = static_cast<double>(work_width) / (frame_width * scale);
  const double down = static_cast<double>(work_height) / (frame_height * scale);
  // The smaller ratio; a second ratio that is not a number leaves the first.
  double fit = std::isnan(down) ? across : (down < across ? down : across);
  if (std::isnan(fit)) return 1.0;
  return fit > 1.0 ? 1.0 : fit;
}

PortalSize portal_size(double frame_width, double frame_height, double scale, const PortalRect& work) {
  const std::int32_t work_width = saturate_pixels(static_cast<std::int64_t>(work.right) - work.left);
  const std::int32_t work_height = saturate_pixels(static_cast<std::int64_t>(work.bottom) - work.top);
  const double fit = portal_fit_factor(frame_width, frame_height, scale, work_width, work_height);
  return PortalSize{round_to_pixels(frame_width * scale * fit), round_to_pixels(frame_height * scale * fit)};
}

PortalPlacement place_portal(double frame_width, double frame_height, double scale, const PortalRect& work) {
  const PortalSize size = portal_size(frame_width, frame_height, scale, work);
  const std::int64_t work_width = static_cast<std::int64_t>(work.right) - work.left;
  const std::int64_t work_height = static_cast<std::int64_t>(work.bottom) - work.top;
  return PortalPlacement{saturate_pixels(work.left + (work_width - size.width) / 2),
                         saturate_pixels(work.top + (work_height - size.height) / 2), size};
}

Point to_remote_point(std::int32_t x, std::int32_t y, std::int32_t client_width, std::int32_t client_height,
                      double frame_width, double frame_height) {
  Point point;
  if (client_width > 0) point.x = static_cast<double>(x) * frame_width / static_cast<double>(client_width);
  if (client_height > 0) point.y = static_cast<double>(y) * frame_height / static_cast<double>(client_height);
  return point;
}

PortalRect portal_client_rect(const PortalRect& window, bool maximized, std::int32_t frame,
                              std::int32_t padded_border) {
  if (!maximized) return window;
  const std::int64_t inset = static_cast<std::int64_t>(frame) + padded_border;
  return PortalRect{saturate_pixels(window.left + inset), saturate_pixels(window.top + inset),
                    saturate_pixels(window.right - inset), saturate_pixels(window.bottom - inset)};
}

std::int32_t portal_hit_code(PortalHit hit) {
  switch (hit) {
    case PortalHit::Top: return kTop;
    case PortalHit::Bottom: return kBottom;
    case PortalHit::Left: return kLeft;
    case PortalHit::Right: return kRight;
    case PortalHit::TopLeft: return kTopLeft;
    case PortalHit::TopRight: return kTopRight;
    case PortalHit::BottomLeft: return kBottomLeft;
    case PortalHit::BottomRight: return kBottomRight;
    case PortalHit::DragArea: return kCaption;
    case PortalHit::StopControl:
    case PortalHit::Client: return kClient;
  }
  return kClient;
}

PackedPoint unpack_point(std::intptr_t lparam) {
  const auto bits = static_cast<std::uintptr_t>(lparam);
  return PackedPoint{static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>((bits >> 16) & 0xFFFF)};
}

}  // namespace pavrel::win
