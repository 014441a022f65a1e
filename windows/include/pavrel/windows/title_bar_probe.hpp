#pragma once
// Finding a window's title bar by asking the window itself, point by point,
// what lies there (the answer to WM_NCHITTEST): the band by which it is
// dragged, and the parts of that band that are buttons, tabs or boxes
// rather than drag surface. The plan is pure over a hit-test callable; the
// Windows layer sends the messages.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pavrel/proto/stream_records.hpp"
#include "pavrel/windows/screen_point.hpp"

namespace pavrel::win {

enum class HitClass : std::uint8_t { Content, Caption, Control };

// HTTRANSPARENT, HTNOWHERE and HTCLIENT are content; HTCAPTION, HTBORDER and
// the left, right and top edges and top corners are caption; every other
// answer, documented or not, is a control.
HitClass hit_class(std::int64_t answer);

// A screen point as WM_NCHITTEST's lParam carries it: x in the low 16 bits,
// y in the high 16 bits, each as its two's-complement low half, so that
// negative coordinates (monitors left of or above the main one) survive.
std::int64_t hit_test_lparam(std::int64_t x, std::int64_t y);

// Asks the window what is at a screen point; none when it did not answer
// in time (the whole search then gives up).
using HitTest = std::function<std::optional<std::int64_t>(std::int64_t x, std::int64_t y)>;

inline constexpr std::int64_t kTitleRowLimit = 200;  // pixels searched from the top
inline constexpr std::int64_t kTitleRowStep = 2;
inline constexpr std::int64_t kControlStep = 4;
inline constexpr std::int64_t kControlWidening = 4;

struct HitPoint {
  std::int64_t x = 0;  // pixels from the frame's left edge
  HitClass hit = HitClass::Content;
};

// The band of height (`last_caption_row` + 2) across `width` pixels, and one
// rectangle per run of points that are not caption, widened by 4 pixels on
// each side and clipped to the width; all over `scale`.
TitleBar build_title_bar(std::span<const HitPoint> points, std::int64_t width, std::int64_t last_caption_row,
                         double scale);

// The whole search over a frame in screen pixels: rows every 2 pixels down
// the top 200 at 10, 30, 50, 70 and 90 % of the width until the caption
// ends, then every 4th pixel across the middle of the caption band. None
// when no row has caption or any probe goes unanswered.
std::optional<TitleBar> probe_title_bar(const FrameRect& frame, std::uint32_t dpi, const HitTest& hit_test);

}  // namespace pavrel::win
