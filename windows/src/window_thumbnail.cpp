#include "pavrel/windows/window_thumbnail.hpp"

#include "pavrel/core/pixels.hpp"

namespace pavrel::win {

std::optional<Bytes> take_window_thumbnail(const RemoteWindow& window, const CaptureStart& start, const Clock& clock,
                                           const ThumbnailSleep& sleep) {
  if (!window.isOnScreen) return std::nullopt;
  auto capture = start(window);
  if (!capture || !*capture) return std::nullopt;
  std::unique_ptr<FrameSource> source = std::move(*capture);
  std::optional<Bytes> picture;
  const Clock::Instant deadline = clock.now() + kThumbnailWait;
  while (clock.now() < deadline) {
    auto frame = source->next_frame(kThumbnailPoll);
    if (frame && *frame) {
      const CapturedFrame& got = **frame;
      picture = thumbnail_jpeg(got.width, got.height, static_cast<std::size_t>(got.stride), got.bytes, kThumbnailSide);
      break;
    }
    if (!frame) sleep(kThumbnailPoll);
  }
  source.reset();
  return picture;
}

}  // namespace pavrel::win
