#include "pavrel/core/os/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <span>

#include "pavrel/base/utf8.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/core/os/win32/unique_handle.hpp"
#include "os/read_all.hpp"
#include "wide_text.hpp"

#include <windows.h>

namespace pavrel::os {

namespace {

bool remove_inside(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const std::wstring pattern = folder + L"\\*";
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool all = true;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = folder + L"\\" + name;
    const DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(child.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link or junction: delete the link itself, never what it points to.
      const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(child.c_str())
                                                              : DeleteFileW(child.c_str());
      all = all && ok;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      all = remove_inside(child) && all;
      all = RemoveDirectoryW(child.c_str()) && all;
    } else {
      all = DeleteFileW(child.c_str()) && all;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return all;
}

}  // namespace

std::optional<std::filesystem::path> env_path(const char* name) {
  const std::wstring wide_name(name, name + std::strlen(name));
  // A variable that exists with an empty value may give 0 without an error;
  // a stale error code must not make it read as unset.
  SetLastError(0);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::filesystem::path();
  }
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(written);
  return std::filesystem::path(value);
}

std::expected<void, IoError> write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                               FileAccess /*access*/) {
  // The data folder is already private to the user on Windows; what needs
  // protecting there is sealed before it reaches this call.
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_system_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr))
      return std::unexpected(last_system_error());
    done += written;
  }
  if (!FlushFileBuffers(file.get())) return std::unexpected(last_system_error());
  return {};
}

std::expected<void, IoError> create_folders(const std::filesystem::path& path) {
  // The library's own walk reports a file in the way with a code of the C
  // library, not Windows': each folder is made here, top down.
  const auto is_folder = [](const std::filesystem::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  if (path.empty() || is_folder(path)) return {};
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto made = create_folders(parent); !made) return made;
  }
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  const DWORD code = GetLastError();
  // Made meanwhile by another writer: there, as asked.
  if (code == ERROR_ALREADY_EXISTS && is_folder(path)) return {};
  return std::unexpected(io_error(static_cast<int>(code)));
}

std::expected<void, IoError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_system_error());
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_system_error());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) size.QuadPart = 0;
  return read_all(static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0)),
                  [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, IoError> {
                    DWORD got = 0;
                    const auto want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
                    if (!ReadFile(file.get(), into.data(), want, &got, nullptr))
                      return std::unexpected(last_system_error());
                    return got;
                  });
}

bool is_plain_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool remove_tree(const std::filesystem::path& path) {
  if (!is_plain_folder(path)) return false;
  const bool inside = remove_inside(path.wstring());
  return RemoveDirectoryW(path.c_str()) && inside;
}

std::string host_name() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  std::wstring name(size, L'\0');
  if (size == 0 || !GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return narrow(name);
}

std::string path_text(const std::filesystem::path& path) { return narrow(path.wstring()); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(widen(text)); }

}  // namespace pavrel::os
