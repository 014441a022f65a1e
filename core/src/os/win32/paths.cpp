#include "pavrel/core/os/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "pavrel/core/os/io_error.hpp"
#include "wide_text.hpp"

#include <windows.h>

namespace pavrel::os {

namespace fs = std::filesystem;

namespace {

// GetTempPath2W exists from Windows 11 and recent Windows 10 builds on; it
// is looked up when called so that the program still starts where it is
// missing.
using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);

GetTempPath2Fn find_get_temp_path2() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  const FARPROC found = GetProcAddress(kernel, "GetTempPath2W");
  return reinterpret_cast<GetTempPath2Fn>(reinterpret_cast<void (*)()>(found));
}

std::optional<std::wstring> temp_path_text() {
  static const GetTempPath2Fn get_temp_path2 = find_get_temp_path2();
  std::wstring buffer(MAX_PATH + 2, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD got = get_temp_path2 != nullptr ? get_temp_path2(size, buffer.data())
                                                : GetTempPathW(size, buffer.data());
    if (got == 0) return std::nullopt;
    if (got < size) {
      buffer.resize(got);
      return buffer;
    }
    buffer.assign(got + 1, L'\0');
  }
  return std::nullopt;
}

// "\\?\C:\x" becomes "C:\x" and "\\?\UNC\server\share" "\\server\share":
// every canonical path this program compares has the same plain form.
std::wstring without_extended_prefix(std::wstring text) {
  if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + text.substr(8);
  if (text.rfind(L"\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

}  // namespace

std::optional<std::uint64_t> free_space(const fs::path& path) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::expected<fs::path, IoError> canonical_path(const fs::path& path) {
  // Backup semantics lets the handle name a folder; no access is asked, so
  // a file that another program holds open still canonicalizes.
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
  std::wstring text(MAX_PATH + 1, L'\0');
  DWORD got = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    got = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0 || got < text.size()) break;
    text.assign(got + 1, L'\0');  // too small: `got` is the size needed
  }
  if (got == 0 || got >= text.size()) {
    const IoError error = last_system_error();
    CloseHandle(handle);
    return std::unexpected(error);
  }
  CloseHandle(handle);
  text.resize(got);
  return fs::path(without_extended_prefix(std::move(text)));
}

std::optional<fs::path> canonical_temp_dir() {
  const auto text = temp_path_text();
  if (!text) return std::nullopt;
  auto canonical = canonical_path(fs::path(*text));
  if (!canonical) return std::nullopt;
  return *canonical;
}

std::expected<void, IoError> create_hard_link(const fs::path& target, const fs::path& link) {
  if (!CreateHardLinkW(link.c_str(), target.c_str(), nullptr)) return std::unexpected(last_system_error());
  return {};
}

bool is_plain_file(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !(attributes & FILE_ATTRIBUTE_DEVICE);
}

}  // namespace pavrel::os
