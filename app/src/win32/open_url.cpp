#include "pavrel/app/win32/open_url.hpp"

#include <windows.h>

#include <vector>

#include "pavrel/core/os/command_line.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::app::win32 {
namespace {

// The reason worded as an I/O error: the system's sentence, then its code.
std::string failure(std::string_view address, DWORD code) {
  return "Couldn't open " + std::string(address) + ": " + os::io_error(static_cast<int>(code)).message();
}

}  // namespace

std::expected<void, std::string> open_url_with(const std::filesystem::path& program, std::string_view address) {
  std::wstring line;
  os::append_argument(line, program.wstring());
  line += L" url.dll,FileProtocolHandler ";
  os::append_argument(line, win::wide(address));
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.wstring().c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return std::unexpected(failure(address, GetLastError()));
  }
  // Not waited for: what the browser does with the address is not ours.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

std::expected<void, std::string> open_url(std::string_view address) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::unexpected(failure(address, GetLastError()));
  return open_url_with(std::filesystem::path(std::wstring(folder, length)) / L"rundll32.exe", address);
}

}  // namespace pavrel::app::win32
