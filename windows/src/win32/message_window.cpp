#include "pavrel/windows/win32/message_window.hpp"

#include "pavrel/core/os/io_error.hpp"

namespace pavrel::win {

std::expected<HWND, std::string> create_message_window(const wchar_t* class_name, WNDPROC procedure) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  // A class registered before stays valid, so the result is not checked.
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, class_name, L"Pavrel", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window == nullptr) return std::unexpected(os::system_message(static_cast<int>(GetLastError())));
  return window;
}

}  // namespace pavrel::win
