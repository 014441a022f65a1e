#include "pavrel/app/win32/startup_registry.hpp"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pavrel/core/os/io_error.hpp"

namespace pavrel::app {
namespace {

constexpr DWORD kLongestPath = 32768;

std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

const std::wstring& value_name() {
  static const std::wstring name = wide(kStartupValueName);
  return name;
}

}  // namespace

std::string registry_error_text(int code) { return os::io_error(code).message(); }

bool WindowsStartupRegistry::run_value_exists() {
  const std::wstring run = wide(keys_.run);
  DWORD size = 0;
  return RegGetValueW(HKEY_CURRENT_USER, run.c_str(), value_name().c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                      &size) == ERROR_SUCCESS;
}

bool WindowsStartupRegistry::start_at_sign_in_enabled() {
  if (!run_value_exists()) return false;
  const std::wstring approved = wide(keys_.approved);
  std::uint8_t mark[kStartupApprovedSize] = {};
  DWORD size = sizeof mark;
  // Missing, of another type or longer than Windows' own mark: no mark.
  if (RegGetValueW(HKEY_CURRENT_USER, approved.c_str(), value_name().c_str(), RRF_RT_REG_BINARY, nullptr, mark,
                   &size) != ERROR_SUCCESS) {
    return approved_for_start(std::nullopt);
  }
  return approved_for_start(std::span<const std::uint8_t>(mark, size));
}

std::expected<void, int> WindowsStartupRegistry::delete_registry_value(std::u16string_view key) {
  const std::wstring path = wide(key);
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, path.c_str(), value_name().c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return std::unexpected(static_cast<int>(status));
}

std::expected<void, std::string> WindowsStartupRegistry::enable(const std::filesystem::path& executable) {
  const std::wstring& program = executable.native();
  const std::vector<std::uint8_t> data = run_value_data(std::u16string(program.begin(), program.end()));
  const std::wstring run = wide(keys_.run);
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, run.c_str(), value_name().c_str(), REG_SZ, data.data(),
                                         static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error_text(static_cast<int>(status)));
  // A switch-off left from before would keep the new value from starting.
  if (auto deleted = delete_registry_value(keys_.approved); !deleted) {
    return std::unexpected(registry_error_text(deleted.error()));
  }
  return {};
}

std::expected<void, std::string> WindowsStartupRegistry::disable() {
  if (auto deleted = delete_registry_value(keys_.run); !deleted) {
    return std::unexpected(registry_error_text(deleted.error()));
  }
  if (auto deleted = delete_registry_value(keys_.approved); !deleted) {
    return std::unexpected(registry_error_text(deleted.error()));
  }
  return {};
}

std::expected<std::filesystem::path, std::string> running_program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(registry_error_text(static_cast<int>(GetLastError())));
    // A path that filled the buffer was cut: try a larger one, up to the
    // longest path the system has.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= kLongestPath) return std::unexpected(registry_error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(std::min<std::size_t>(buffer.size() * 4, kLongestPath));
  }
}

}  // namespace pavrel::app
