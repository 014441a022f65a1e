#include "pavrel/core/os/io_error.hpp"

#include <winsock2.h>
#include <windows.h>

#include <utility>

#include "wide_text.hpp"

namespace pavrel::os {

std::string system_sentence(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length != 0 && buffer != nullptr ? narrow(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  // The system's messages end with a line break.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

std::string system_message(int code) {
  std::string text = system_sentence(code);
  // Shown after other words, without the sentence's own full stop.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "Unknown error";
  return text;
}

// An I/O error reads as the system's own sentence, its full stop kept, then
// " (os error N)".
IoError io_error(int code) {
  std::string text = system_sentence(code);
  if (text.empty()) text = "Unknown error";
  return IoError{classify_winsock(code), std::move(text), code};
}

IoError last_socket_error() { return io_error(WSAGetLastError()); }

IoError last_system_error() { return io_error(static_cast<int>(GetLastError())); }

}  // namespace pavrel::os
