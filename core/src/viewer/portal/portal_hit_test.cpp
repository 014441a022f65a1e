#include "pavrel/core/viewer/portal/portal_hit_test.hpp"

namespace pavrel {
namespace {

bool inside(const Rect& rect, double x, double y) {
  return rect.x <= x && x < rect.x + rect.width && rect.y <= y && y < rect.y + rect.height;
}

}  // namespace

PortalHit portal_hit_test(const PortalHitInput& in) {
  const std::int64_t x = in.x;
  const std::int64_t y = in.y;
  if (in.notice && in.notice->stop_control) {
    const PixelRect& c = in.notice->control;
    if (c.left <= x && x < c.right && c.top <= y && y < c.bottom) return PortalHit::StopControl;
  }
  if (!in.maximized) {
    const std::int64_t m = round_to_pixels(8.0 * in.scale);
    const std::int64_t w = in.width;
    const std::int64_t h = in.height;
    const bool left = x < m;
    const bool right = x >= w - m;
    if (y < m) return left ? PortalHit::TopLeft : right ? PortalHit::TopRight : PortalHit::Top;
    if (y >= h - m) return left ? PortalHit::BottomLeft : right ? PortalHit::BottomRight : PortalHit::Bottom;
    if (left) return PortalHit::Left;
    if (right) return PortalHit::Right;
  }
  // An empty client area maps every point to the remote window's origin.
  const double px = in.width < 1 ? 0.0 : static_cast<double>(x) * in.remote_width / in.width;
  const double py = in.height < 1 ? 0.0 : in.remote_height * static_cast<double>(y) / in.height;
  if (in.title_bar) {
    if (!inside(in.title_bar->band, px, py)) return PortalHit::Client;
    for (const Rect& control : in.title_bar->controls) {
      // The host window's own caption buttons take the click.
      if (inside(control, px, py)) return PortalHit::Client;
    }
    return PortalHit::DragArea;
  }
  return py < 28.0 ? PortalHit::DragArea : PortalHit::Client;
}

}  // namespace pavrel
