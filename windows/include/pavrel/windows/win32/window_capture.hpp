#pragma once
// Capturing one window with Windows.Graphics.Capture on a Direct3D 11
// device, as a frame source: the capture's start through the system's
// calls (capture_calls), its pictures copied through a staging texture
// (staging_copy). Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>

#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/power.hpp"
#include "pavrel/windows/win32/capture_calls.hpp"

namespace pavrel::win {

// Starts capturing the window. With `restore` (a stream) a minimized
// window is restored without being activated and the display is kept
// awake; without (a thumbnail) a minimized window is refused.
PlatformResult<std::unique_ptr<FrameSource>> start_window_capture(HWND window, bool restore, PowerCalls& power,
                                                                  const CaptureCalls& calls = system_capture_calls());

}  // namespace pavrel::win
