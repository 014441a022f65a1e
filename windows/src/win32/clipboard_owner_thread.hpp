#pragma once
// The thread of the hidden window that owns what this process puts on the
// clipboard. It serves the whole process; the process's end quits its
// message loop and joins it. Windows only.

#include <windows.h>

#include <thread>

namespace pavrel::win {

class ClipboardOwnerThread {
 public:
  // Starts the thread and waits for its window; none when it could not be
  // made.
  ClipboardOwnerThread();
  ClipboardOwnerThread(const ClipboardOwnerThread&) = delete;
  ClipboardOwnerThread& operator=(const ClipboardOwnerThread&) = delete;
  ~ClipboardOwnerThread();
  [[nodiscard]] HWND window() const { return window_; }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
};

}  // namespace pavrel::win
