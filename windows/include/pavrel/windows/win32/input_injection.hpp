#pragma once
// The desk that input injection works on, as Windows has it: windows by
// handle, their owners and processes, the foreground, process tokens, and
// SendInput. Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "pavrel/windows/input_desk.hpp"

namespace pavrel::win {

// The handle of a window named by its 32-bit id: the id sign-extended, as
// Windows does when it hands a handle to a 32-bit process.
HWND window_handle(WindowId id);

// Whether `window` is the target, owned by it (a dialog or pop-up of it),
// or another window of the target's process. False for no window.
bool window_belongs_to(HWND target, HWND window);

// Restores a minimized window and asks for it to take the foreground;
// neither result is checked.
void bring_window_forward(HWND target);

// The integrity level (the last sub-authority of the token's label) of a
// process handle opened for a limited query; none when it can't be read.
std::optional<std::uint32_t> process_integrity_level(HANDLE process);

// This process's level, read once per process; medium when it can't be read.
std::uint32_t own_process_integrity_level();

// What opening a process for a limited query and reading its level gives.
IntegrityReading read_process_integrity(std::uint32_t process);

struct WindowsDeskParts {
  // The window's visible frame. Required: the backend measures it once for
  // listing, capture and input alike.
  std::function<FrameRect(HWND)> window_frame;
  // Replaces the query of another process's level; empty asks Windows.
  std::function<IntegrityReading(std::uint32_t)> process_integrity;
};

class WindowsInputDesk final : public InputDesk {
 public:
  explicit WindowsInputDesk(WindowsDeskParts parts) : parts_(std::move(parts)) {}

  std::uint32_t window_process(WindowId window) override;
  FrameRect window_frame(WindowId window) override;
  std::uint32_t window_dpi(WindowId window) override;
  VirtualScreen virtual_screen() override;
  std::optional<std::uint32_t> own_integrity_level() override;
  IntegrityReading process_integrity(std::uint32_t process) override;
  bool window_at_belongs_to(WindowId target, ScreenPoint point) override;
  bool foreground_belongs_to(WindowId target) override;
  void bring_forward(WindowId target) override;
  [[nodiscard]] Clock::Instant now() override;
  void sleep(std::chrono::milliseconds duration) override;
  void send(std::span<const InputRecord> records) override;

 private:
  WindowsDeskParts parts_;
};

}  // namespace pavrel::win
