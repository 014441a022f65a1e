// A window's capture as a running loop over the system's frame pool.
#include "pavrel/windows/win32/window_capture.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "pavrel/base/clock.hpp"
#include "system_capture_pool.hpp"

namespace pavrel::win {

PlatformResult<std::unique_ptr<FrameSource>> start_window_capture(HWND window, bool restore, PowerCalls& power,
                                                                  const CaptureCalls& calls) {
  auto started = start_capture_loop(
      [window, &calls](bool with_restore) { return open_window_capture(window, with_restore, calls); }, restore,
      power, system_clock(), [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); });
  if (!started) return std::unexpected(std::move(started.error()));
  return std::unique_ptr<FrameSource>(std::move(*started));
}

}  // namespace pavrel::win
