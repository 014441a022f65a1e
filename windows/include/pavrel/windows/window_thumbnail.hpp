#pragma once
// One small picture of a window: a capture is started, asked for a frame
// for at most 500 ms, and dropped again.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel::win {

inline constexpr std::chrono::milliseconds kThumbnailWait{500};
inline constexpr std::chrono::milliseconds kThumbnailPoll{50};
inline constexpr std::uint32_t kThumbnailSide = 400;

using CaptureStart = std::function<PlatformResult<std::unique_ptr<FrameSource>>(const RemoteWindow&)>;
// Waits the given time; in tests it moves a manual clock.
using ThumbnailSleep = std::function<void(std::chrono::nanoseconds)>;

// None for a window that is not on screen (nothing is started), a capture
// that cannot start, or no frame within the wait; else the first frame as a
// JPEG whose longer side is at most 400 pixels. Errors from the capture are
// waited through: after each, the poll's time is slept, so that a capture
// failing at once does not keep a processor busy. The capture is dropped
// before returning.
std::optional<Bytes> take_window_thumbnail(const RemoteWindow& window, const CaptureStart& start, const Clock& clock,
                                           const ThumbnailSleep& sleep);

}  // namespace pavrel::win
