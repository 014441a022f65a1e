#pragma once
// What input injection asks of the desktop: where a window is, who owns it,
// what covers it, which window has the foreground, and the one call that
// injects records. The real desk asks Windows; tests script one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "pavrel/base/clock.hpp"
#include "pavrel/windows/input_record.hpp"
#include "pavrel/windows/integrity_level.hpp"
#include "pavrel/windows/screen_point.hpp"

namespace pavrel::win {

// A window as the peer names it: the low 32 bits of its handle.
using WindowId = std::uint32_t;

class InputDesk {
 public:
  virtual ~InputDesk() = default;

  // The process that owns the window; 0 when the window is gone.
  virtual std::uint32_t window_process(WindowId window) = 0;
  // The window's visible frame (where it would be restored when minimized).
  virtual FrameRect window_frame(WindowId window) = 0;
  // The window's DPI; 0 when it could not be read.
  virtual std::uint32_t window_dpi(WindowId window) = 0;
  // Read afresh for every pointer record: monitors come and go.
  virtual VirtualScreen virtual_screen() = 0;

  // This process's integrity level, as read (once per process).
  virtual std::optional<std::uint32_t> own_integrity_level() = 0;
  virtual IntegrityReading process_integrity(std::uint32_t process) = 0;

  // Whether the window under the screen point is the target, one of its
  // dialogs or pop-ups, or another window of its process.
  virtual bool window_at_belongs_to(WindowId target, ScreenPoint point) = 0;
  // The same question about the foreground window.
  virtual bool foreground_belongs_to(WindowId target) = 0;
  // Restores the window when minimized and asks for it to take the
  // foreground; whether it did is seen only through the two questions above.
  virtual void bring_forward(WindowId target) = 0;

  [[nodiscard]] virtual Clock::Instant now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;

  // Injects the records as one call, in order, so that nothing else's input
  // comes between them. Whether Windows took them is not known.
  virtual void send(std::span<const InputRecord> records) = 0;
};

}  // namespace pavrel::win
