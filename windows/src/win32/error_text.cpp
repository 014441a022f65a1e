#include "error_text.hpp"

#include "pavrel/core/os/io_error.hpp"

namespace pavrel::win {

std::string windows_error_text(DWORD code) {
  std::string text = os::system_sentence(static_cast<int>(code));
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

std::string last_error_text() { return windows_error_text(GetLastError()); }

}  // namespace pavrel::win
