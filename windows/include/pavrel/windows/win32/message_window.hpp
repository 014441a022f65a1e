#pragma once
// A message-only window, as the clipboard's owner and the portals' opener
// use one: it takes messages and is never shown. Windows only.

#include <windows.h>

#include <expected>
#include <string>

namespace pavrel::win {

// A message-only window of the class (registered here) named "Pavrel".
std::expected<HWND, std::string> create_message_window(const wchar_t* class_name, WNDPROC procedure);

}  // namespace pavrel::win
