#pragma once
// What a point of a portal's client area is to the system: a resize border,
// the Stop control, the drag area (where the host window's own title band
// lies, or the top 28 points) or client. A portal has no frame of its own, so
// this makes it movable and resizable like the window it shows.

#include <cstdint>
#include <optional>

#include "pavrel/core/viewer/portal/notice_layout.hpp"
#include "pavrel/proto/stream_records.hpp"

namespace pavrel {

enum class PortalHit : std::uint8_t {
  Top = 0,
  Bottom = 1,
  Left = 2,
  Right = 3,
  TopLeft = 4,
  TopRight = 5,
  BottomLeft = 6,
  BottomRight = 7,
  StopControl = 8,
  DragArea = 10,
  Client = 11,
};

struct PortalHitInput {
  std::int32_t x = 0;  // the point, in window pixels
  std::int32_t y = 0;
  std::int32_t width = 0;  // the client area, in window pixels
  std::int32_t height = 0;
  double scale = 1.0;
  bool maximized = false;
  std::optional<NoticeLayout> notice;
  double remote_width = 0;  // the remote window, in points
  double remote_height = 0;
  std::optional<TitleBar> title_bar;  // as the host last sent it
};

PortalHit portal_hit_test(const PortalHitInput& in);

}  // namespace pavrel
