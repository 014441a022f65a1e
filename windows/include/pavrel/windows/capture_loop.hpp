#pragma once
// The capture of one window as the host's video thread sees it: pictures
// polled from a frame pool, only the newest copied out as tight BGRA, the
// pool re-made when the window's content size changes, and the start that
// keeps the display awake for a stream. The Windows objects (capture item,
// pool, session, Direct3D copy) sit behind `CapturePool`, so that the rules
// are tested without them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/power.hpp"

namespace pavrel::win {

inline constexpr std::chrono::milliseconds kCapturePoll{2};
inline constexpr char kCaptureAwakeReason[] = "One of this PC's windows is open on another computer.";
inline constexpr char kWindowClosedText[] = "The window was closed.";

// A window's content size as the capture reports it (it may be 0 or less).
struct ContentSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ContentSize&) const = default;
};

// A picture's texture copied where the processor can read it: `data` holds
// `row_pitch` × `height` bytes (the last row may stop after width × 4).
struct MappedPicture {
  std::span<const std::uint8_t> data;
  std::uint32_t row_pitch = 0;
  std::uint32_t width = 0;   // the texture's
  std::uint32_t height = 0;  // the texture's
};

// One picture taken from the pool; dropping it unmaps and releases it.
class PooledPicture {
 public:
  virtual ~PooledPicture();
  virtual PlatformResult<ContentSize> content_size() = 0;
  // The texture copied to the reused staging texture and mapped; the
  // mapping lasts until the picture is dropped.
  virtual PlatformResult<MappedPicture> map() = 0;
};

// A started capture's pool and session. Dropping it releases every object.
class CapturePool {
 public:
  virtual ~CapturePool();
  // Whether the window's capture item has closed.
  [[nodiscard]] virtual bool closed() const = 0;
  // The next queued picture; none when none is queued or taking it failed.
  virtual std::unique_ptr<PooledPicture> try_next() = 0;
  // Makes the pool's buffers again for the size.
  virtual PlatformResult<void> recreate(ContentSize size) = 0;
  // Starts delivering pictures.
  virtual PlatformResult<void> start() = 0;
  // Unregisters the closed handler and closes the session and the pool;
  // each failure is ignored.
  virtual void close() = 0;
};

// What opening a capture made: the pool and the capture item's size.
struct OpenedCapture {
  std::unique_ptr<CapturePool> pool;
  ContentSize size;
};

// Opens the window's capture up to, not including, its start (with
// `restore`, a minimized window is restored; without, it is refused). A
// failure holds nothing.
using CaptureOpener = std::function<PlatformResult<OpenedCapture>(bool restore)>;
// Waits the given time; in tests it moves a manual clock.
using CaptureSleep = std::function<void(std::chrono::nanoseconds)>;

// The BGRA bytes of a mapped picture: min(texture, content) in each
// direction, a content side below 1 counting as 1; rows of width × 4 bytes,
// read only within each row's pitch and the mapped bytes.
CapturedFrame copy_rows(const MappedPicture& picture, ContentSize content);

// The running capture of one window.
class CaptureLoop final : public FrameSource {
 public:
  CaptureLoop(OpenedCapture opened, std::optional<PowerRequest> power, std::shared_ptr<const Clock> clock,
              CaptureSleep sleep);
  CaptureLoop(const CaptureLoop&) = delete;
  CaptureLoop& operator=(const CaptureLoop&) = delete;
  // Closes the pool before anything is released, then lets the display
  // sleep again.
  ~CaptureLoop() override;

  PlatformResult<std::optional<CapturedFrame>> next_frame(std::chrono::nanoseconds timeout) override;

  [[nodiscard]] bool keeps_awake() const { return power_.has_value(); }

 private:
  PlatformResult<CapturedFrame> copy_out(PooledPicture& picture);

  std::unique_ptr<CapturePool> pool_;
  ContentSize size_;
  std::optional<PowerRequest> power_;
  // Held, so that the clock lives as long as the loop reads it.
  std::shared_ptr<const Clock> clock_;
  CaptureSleep sleep_;
};

// Opens and starts a capture. With `restore` (a stream) the display is kept
// awake while it runs, and a refusal of that is ignored; without (a
// thumbnail) nothing is asked. A failure of the start closes what was
// opened and holds nothing.
PlatformResult<std::unique_ptr<CaptureLoop>> start_capture_loop(const CaptureOpener& open, bool restore,
                                                                 PowerCalls& power, std::shared_ptr<const Clock> clock,
                                                                 CaptureSleep sleep);

enum class DeviceKind { hardware, warp };

// The hardware device, else WARP; when both fail, "No Direct3D device: "
// and the second failure's message.
template <class Create>
auto choose_device(const Create& create) -> decltype(create(DeviceKind::hardware)) {
  auto device = create(DeviceKind::hardware);
  if (device) return device;
  device = create(DeviceKind::warp);
  if (device) return device;
  return std::unexpected("No Direct3D device: " + device.error());
}

}  // namespace pavrel::win
