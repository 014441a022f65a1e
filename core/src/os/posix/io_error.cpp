#include "pavrel/core/os/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace pavrel::os {

std::string system_message(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

IoError io_error(int code) { return IoError{classify_errno(code), system_message(code), code}; }

IoError last_socket_error() { return io_error(errno); }

IoError last_system_error() { return io_error(errno); }

}  // namespace pavrel::os
