#include "pavrel/app/win32/single_instance.hpp"

#include <windows.h>

namespace pavrel::app::win32 {

SingleInstance::SingleInstance(const wchar_t* mutex_name) {
  mutex_ = CreateMutexW(nullptr, FALSE, mutex_name);
  // Without the mutex nothing can be told apart: run as the first.
  first_ = mutex_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (mutex_ != nullptr) CloseHandle(static_cast<HANDLE>(mutex_));
}

bool hand_over_to_first(const wchar_t* window_class) {
  HWND first = FindWindowExW(HWND_MESSAGE, nullptr, window_class, nullptr);
  if (first == nullptr) return false;
  COPYDATASTRUCT data{};
  data.dwData = 1;
  DWORD_PTR answer = 0;
  // Bounded: a first program that hangs must not hang the second start.
  return SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                             &answer) != 0;
}

}  // namespace pavrel::app::win32
