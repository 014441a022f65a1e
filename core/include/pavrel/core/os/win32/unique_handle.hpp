#pragma once
// A Windows handle closed when its owner goes: the one such type for the
// Windows units of core/os and of the Windows layer above it. Only units
// under win32/ include this (it carries <windows.h>).

#include <windows.h>

namespace pavrel::os {

class UniqueHandle {
 public:
  // Takes `handle`; a null or invalid one (each call fails with one or the
  // other) is held as none and never closed.
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (*this) CloseHandle(handle_);
  }

  [[nodiscard]] HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace pavrel::os
