#pragma once
// The thread of the hidden window that owns what this process puts on the
// clipboard. It serves the whole process; the process's end quits its
// message loop and joins it. Windows only.

#include <windows.h>

#include <expected>
#include <memory>
#include <string>
#include <thread>

namespace pavrel::win {

class ClipboardOwnerThread {
 public:
  // Starts the thread and waits for its window; the system's words when it
  // has no thread for it.
  static std::expected<std::unique_ptr<ClipboardOwnerThread>, std::string> start();
  ClipboardOwnerThread(const ClipboardOwnerThread&) = delete;
  ClipboardOwnerThread& operator=(const ClipboardOwnerThread&) = delete;
  ~ClipboardOwnerThread();
  // The window, or why it could not be made.
  [[nodiscard]] const std::expected<HWND, std::string>& window() const { return window_; }

 private:
  ClipboardOwnerThread(std::thread thread, std::expected<HWND, std::string> window);

  std::thread thread_;
  std::expected<HWND, std::string> window_;
};

}  // namespace pavrel::win
