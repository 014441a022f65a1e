#pragma once
// The catch plan's desk on Windows: the cursor, the injected input, and the
// catcher window shown and hidden through the two messages its window
// procedure answers. Windows only.

#include <windows.h>

#include "pavrel/windows/drag_catch_plan.hpp"
#include "pavrel/windows/win32/input_injection.hpp"

namespace pavrel::win {

// The catcher window's messages: show it centred on the point packed by
// `catcher_point`'s rule (x in wparam, y in lparam), and hide it.
inline constexpr UINT kCatcherShowAt = WM_APP + 1;
inline constexpr UINT kCatcherHide = WM_APP + 2;

class WindowsCatchDesk final : public CatchDesk {
 public:
  // `catcher` is the catcher window, which lives on another thread.
  explicit WindowsCatchDesk(HWND catcher);
  std::optional<ScreenPoint> cursor() override;
  bool show_catcher(ScreenPoint at) override;
  void hide_catcher() override;
  VirtualScreen virtual_screen() override;
  void send(const InputRecord& record) override;
  void sleep(std::chrono::milliseconds duration) override;

 private:
  HWND catcher_;
  WindowsInputDesk desk_;
};

}  // namespace pavrel::win
