#pragma once
// The two questions only the desktop window manager answers: whether a
// window is cloaked (on another virtual desktop, or a suspended store app)
// and its visible frame without the invisible resize borders. Behind a seam
// because a desktop without the manager (Wine among them) answers neither,
// and tests choose the answers there. Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <optional>

#include "pavrel/windows/screen_point.hpp"

namespace pavrel::win {

class DwmQueries {
 public:
  virtual ~DwmQueries() = default;
  // None when the query failed (the window then counts as not cloaked).
  virtual std::optional<bool> cloaked(HWND window) = 0;
  // None when the query failed.
  virtual std::optional<FrameRect> extended_frame_bounds(HWND window) = 0;
};

// The window manager itself, shared by everything that asks.
std::shared_ptr<DwmQueries> system_dwm();

}  // namespace pavrel::win
