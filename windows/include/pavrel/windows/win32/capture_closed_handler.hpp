#pragma once
// The delegate a window capture hands the item's Closed event: it only
// raises a flag that the capture reads, from whichever thread Windows
// calls it on. Windows only.

#include <atomic>
#include <memory>

#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/graphics_capture.hpp"

namespace pavrel::win {

// A new handler (one reference, the caller's) that stores true into the
// flag whenever it is invoked, from any thread; it drops the flag with its
// last reference.
ComPtr<CaptureClosedDelegate> make_capture_closed_handler(std::shared_ptr<std::atomic<bool>> closed);

}  // namespace pavrel::win
