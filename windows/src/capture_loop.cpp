#include "pavrel/windows/capture_loop.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pavrel::win {
namespace {

std::string stopped(const std::string& message) { return "Capture stopped: " + message; }

std::uint32_t visible_side(std::uint32_t texture, std::int32_t content) {
  return std::min<std::uint32_t>(texture, static_cast<std::uint32_t>(std::max<std::int32_t>(content, 1)));
}

}  // namespace

PooledPicture::~PooledPicture() = default;
CapturePool::~CapturePool() = default;

CapturedFrame copy_rows(const MappedPicture& picture, ContentSize content) {
  std::uint64_t width = visible_side(picture.width, content.width);
  std::uint64_t height = visible_side(picture.height, content.height);
  const std::uint64_t pitch = picture.row_pitch;
  const std::uint64_t mapped = picture.data.size();
  // A row never reaches past its own pitch, and no row past the mapping.
  width = std::min(width, pitch / 4);
  if (width == 0 || mapped < width * 4) {
    width = 0;
    height = 0;
  } else {
    height = std::min(height, (mapped - width * 4) / pitch + 1);
  }
  const std::uint64_t row_bytes = width * 4;
  CapturedFrame frame;
  frame.width = static_cast<std::uint32_t>(width);
  frame.height = static_cast<std::uint32_t>(height);
  frame.stride = row_bytes;
  frame.bytes.resize(static_cast<std::size_t>(row_bytes * height));
  for (std::uint64_t row = 0; row < height; ++row) {
    std::memcpy(frame.bytes.data() + row * row_bytes, picture.data.data() + row * pitch,
                static_cast<std::size_t>(row_bytes));
  }
  return frame;
}

CaptureLoop::CaptureLoop(OpenedCapture opened, std::optional<PowerRequest> power, std::shared_ptr<const Clock> clock,
                         CaptureSleep sleep)
    : pool_(std::move(opened.pool)),
      size_(opened.size),
      power_(std::move(power)),
      clock_(std::move(clock)),
      sleep_(std::move(sleep)) {}

CaptureLoop::~CaptureLoop() {
  pool_->close();
  pool_.reset();
  if (power_) power_->release();
}

PlatformResult<std::optional<CapturedFrame>> CaptureLoop::next_frame(std::chrono::nanoseconds timeout) {
  const Clock::Instant deadline = clock_->now() + timeout;
  for (;;) {
    // Tested before any queued picture is taken: nothing is handed out once
    // the window has closed.
    if (pool_->closed()) return std::unexpected(std::string(kWindowClosedText));
    // Only the newest picture is copied; older ones are released unread.
    std::unique_ptr<PooledPicture> newest;
    while (std::unique_ptr<PooledPicture> next = pool_->try_next()) newest = std::move(next);
    if (newest) {
      auto frame = copy_out(*newest);
      if (!frame) return std::unexpected(std::move(frame.error()));
      return std::optional<CapturedFrame>(std::move(*frame));
    }
    if (clock_->now() >= deadline) return std::optional<CapturedFrame>();
    // A picture or a close that came during the sleep, even the last one, is
    // seen by this call: the deadline is tested only after another look.
    sleep_(kCapturePoll);
  }
}

PlatformResult<CapturedFrame> CaptureLoop::copy_out(PooledPicture& picture) {
  auto content = picture.content_size();
  if (!content) return std::unexpected(stopped(content.error()));
  if (*content != size_) {
    // This picture is still used; the pool's next buffers fit the new size.
    size_ = *content;
    if (auto remade = pool_->recreate(size_); !remade) return std::unexpected(stopped(remade.error()));
  }
  auto mapped = picture.map();
  if (!mapped) return std::unexpected(stopped(mapped.error()));
  return copy_rows(*mapped, *content);
}

PlatformResult<std::unique_ptr<CaptureLoop>> start_capture_loop(const CaptureOpener& open, bool restore,
                                                                 PowerCalls& power, std::shared_ptr<const Clock> clock,
                                                                 CaptureSleep sleep) {
  auto opened = open(restore);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::optional<PowerRequest> awake;
  if (restore) {
    // Refused: the capture runs without it.
    if (auto request = stay_awake(kCaptureAwakeReason, power)) awake.emplace(std::move(*request));
  }
  if (auto started = opened->pool->start(); !started) {
    opened->pool->close();
    opened->pool.reset();
    awake.reset();
    return std::unexpected(std::move(started.error()));
  }
  return std::make_unique<CaptureLoop>(std::move(*opened), std::move(awake), std::move(clock), std::move(sleep));
}

}  // namespace pavrel::win
