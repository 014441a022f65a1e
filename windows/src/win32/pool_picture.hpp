#pragma once
// One picture of a running capture's frame pool. Windows only.

#include <memory>

#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/graphics_capture.hpp"
#include "pavrel/windows/win32/staging_copy.hpp"

namespace pavrel::win {

// The frame's picture, copied through `copy`; unmapped when dropped, then
// its texture, surface and frame go back to the pool.
std::unique_ptr<PooledPicture> pool_picture(ComPtr<CaptureFrame> frame, StagingCopy& copy);

}  // namespace pavrel::win
