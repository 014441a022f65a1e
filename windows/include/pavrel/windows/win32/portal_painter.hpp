#pragma once
// Carries out a portal's paint plan on a device context: the picture
// stretched straight from the shared pixels, the background, the dimmed
// banner and notice band with their texts and the Stop control.

#include <windows.h>

#include <cstdint>
#include <string>

#include "pavrel/core/viewer/pipeline/picture.hpp"
#include "pavrel/windows/portal_paint.hpp"

namespace pavrel::win {

// The system's message font at the scale's DPI; null when the metrics
// cannot be read or the font not made (the context's own font is used).
HFONT create_portal_message_font(double scale);

struct PortalPaintTexts {
  std::string banner;  // with a banner in the plan
  std::string notice;  // with a band in the plan
};

// `picture` is drawn when the plan has one; `font` may be null.
void paint_portal_plan(HDC dc, const PortalPaintPlan& plan, const Picture* picture, const PortalPaintTexts& texts,
                       HFONT font);

// The height of a text wrapped at `width` pixels in `font` (or the window
// context's font), as the notice's layout measures it.
std::int32_t measure_portal_text(HWND window, HFONT font, const std::string& text, std::int32_t width);

}  // namespace pavrel::win
