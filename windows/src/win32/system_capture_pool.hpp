#pragma once
// Opening a window's capture through the system's objects, up to its
// start. Windows only.

#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/win32/capture_calls.hpp"

namespace pavrel::win {

// The opener of a capture loop (see CaptureOpener): with `restore` a
// minimized window is restored without being activated, without it the
// window is refused. A failure closes what was opened and holds nothing.
PlatformResult<OpenedCapture> open_window_capture(HWND window, bool restore, const CaptureCalls& calls);

}  // namespace pavrel::win
