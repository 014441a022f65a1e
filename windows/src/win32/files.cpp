#include "pavrel/windows/files.hpp"

#include <windows.h>
#include <shlobj.h>

#include "pavrel/core/os/io_error.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::win {
namespace {

// FOLDERID_Downloads, {374DE290-123F-4565-9164-39C4925E467B}.
constexpr GUID kDownloadsFolder = {0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};
// Gives the folder's path even where the folder does not exist.
constexpr DWORD kDontVerify = 0x4000;

IoError last_error() { return os::io_error(static_cast<int>(GetLastError())); }

}  // namespace

std::optional<std::filesystem::path> downloads_folder() {
  PWSTR text = nullptr;
  const HRESULT result = SHGetKnownFolderPath(kDownloadsFolder, kDontVerify, nullptr, &text);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && text != nullptr) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text));
    if (utf16_to_utf8_strict(wide)) folder = std::filesystem::path(std::wstring(wide.begin(), wide.end()));
  }
  CoTaskMemFree(text);
  return folder;
}

std::expected<void, IoError> mark_from_internet(const std::filesystem::path& path) {
  const std::wstring stream = path.wstring() + L":Zone.Identifier";
  // OPEN_ALWAYS and then cutting the stream to what was written: creating
  // with CREATE_ALWAYS fails where the file is hidden, as a received file is
  // while it is marked.
  HANDLE handle = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  DWORD written = 0;
  const BOOL ok = WriteFile(handle, kDownloadedMark.data(), static_cast<DWORD>(kDownloadedMark.size()), &written,
                            nullptr) &&
                  written == kDownloadedMark.size() && SetEndOfFile(handle);
  const IoError error = ok ? IoError{} : last_error();
  CloseHandle(handle);
  if (!ok) return std::unexpected(error);
  return {};
}

}  // namespace pavrel::win
