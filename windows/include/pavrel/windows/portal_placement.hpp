#pragma once
// Where a portal goes and how big it is: the scale of the monitor it opens
// on, the size that shows the remote window at that scale without leaving
// the work area (shrunk, never enlarged), its centre on that work area,
// client pixels back to the remote window's points, the inset a maximized
// portal keeps so that its picture stays on the monitor, and what a hit
// answer is to the system. Every value from the host meets only `double`
// arithmetic; sizes saturate to 32 bits and a value that is not a number
// becomes 0.

#include <cstdint>

#include "pavrel/core/viewer/portal/portal_hit_test.hpp"
#include "pavrel/proto/input_records.hpp"

namespace pavrel::win {

struct PortalRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const PortalRect&) const = default;
};

struct PortalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PortalSize&) const = default;
};

struct PortalPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  PortalSize size;
  bool operator==(const PortalPlacement&) const = default;
};

// The backing scale of a monitor's DPI: DPI / 96, or 1 when the DPI is 0.
double portal_scale_from_dpi(std::uint32_t dpi);

// The same from `WM_DPICHANGED`'s wParam (its low word).
double portal_scale_from_dpi_word(std::uintptr_t wparam);

// The factor that shrinks the remote window (points, at `scale`) into the
// work area: the smaller of the two ratios (the first when the second is
// not a number), at most 1, and 1 when not a number.
double portal_fit_factor(double frame_width, double frame_height, double scale, std::int32_t work_width,
                         std::int32_t work_height);

// round(side × scale × fit) for both sides.
PortalSize portal_size(double frame_width, double frame_height, double scale, const PortalRect& work);

// The size, centred on the work area (divisions truncating toward zero).
PortalPlacement place_portal(double frame_width, double frame_height, double scale, const PortalRect& work);

// A client pixel as a point of the remote window: x × frame width / client
// width (0 when the client width is not positive), the same for y.
Point to_remote_point(std::int32_t x, std::int32_t y, std::int32_t client_width, std::int32_t client_height,
                      double frame_width, double frame_height);

// The client rectangle the window takes of its window rectangle: the whole
// of it, or, maximized, the rectangle moved in on every side by the frame
// and the padded border (so the picture does not spill off the monitor).
PortalRect portal_client_rect(const PortalRect& window, bool maximized, std::int32_t frame, std::int32_t padded_border);

// The system's hit code (HT*) for a portal hit.
std::int32_t portal_hit_code(PortalHit hit);

// A point packed in a message's lParam: two signed 16-bit words.
struct PackedPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PackedPoint&) const = default;
};
PackedPoint unpack_point(std::intptr_t lparam);

}  // namespace pavrel::win
