#include "pavrel/core/os/io_error.hpp"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>

#include "wide_text.hpp"
#else
#include <cstring>
#endif

namespace pavrel::os {

IoKind classify_errno(int code) {
  switch (code) {
    case ECONNRESET:
      return IoKind::ConnectionReset;
    case ECONNABORTED:
      return IoKind::ConnectionAborted;
    case EPIPE:
      return IoKind::BrokenPipe;
    case ETIMEDOUT:
      return IoKind::TimedOut;
    default:
      break;
  }
  // EAGAIN and EWOULDBLOCK may or may not be one value.
  if (code == EAGAIN || code == EWOULDBLOCK) return IoKind::WouldBlock;
  return IoKind::Other;
}

IoKind classify_winsock(int code) {
  // Winsock and Win32 codes are fixed numbers; written out so that the
  // classification can be checked on every build.
  switch (code) {
    case 10054:  // WSAECONNRESET
    case 10052:  // WSAENETRESET
      return IoKind::ConnectionReset;
    case 10053:  // WSAECONNABORTED
      return IoKind::ConnectionAborted;
    case 10058:  // WSAESHUTDOWN: the socket's sending half is shut
    case 109:    // ERROR_BROKEN_PIPE
    case 232:    // ERROR_NO_DATA
      return IoKind::BrokenPipe;
    case 10101:  // WSAEDISCON: graceful shutdown in progress
    case 38:     // ERROR_HANDLE_EOF
      return IoKind::UnexpectedEof;
    case 10035:  // WSAEWOULDBLOCK
      return IoKind::WouldBlock;
    case 10060:  // WSAETIMEDOUT
    case 1460:   // ERROR_TIMEOUT
      return IoKind::TimedOut;
    default:
      return IoKind::Other;
  }
}

#ifdef _WIN32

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

IoError io_error(int code) { return IoError{classify_winsock(code), system_message(code), code}; }

IoError last_socket_error() { return io_error(WSAGetLastError()); }

#else

std::string system_message(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

IoError io_error(int code) { return IoError{classify_errno(code), system_message(code), code}; }

IoError last_socket_error() { return io_error(errno); }

#endif

IoError unexpected_eof() { return IoError{IoKind::UnexpectedEof, "unexpected end of file", std::nullopt}; }

}  // namespace pavrel::os
