#include "pavrel/core/os/file_calls.hpp"

#include <algorithm>
#include <cerrno>

#include "pavrel/core/os/io_error.hpp"
#include "pavrel/base/utf8.hpp"

#include <windows.h>

namespace pavrel::os {
namespace {

namespace fs = std::filesystem;

IoError closed_error() { return io_error(ERROR_INVALID_HANDLE); }

class WindowsNewFile final : public NewFile {
 public:
  explicit WindowsNewFile(HANDLE handle) : handle_(handle) {}
  ~WindowsNewFile() override { (void)close(); }
  WindowsNewFile(const WindowsNewFile&) = delete;
  WindowsNewFile& operator=(const WindowsNewFile&) = delete;

  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    if (handle_ == INVALID_HANDLE_VALUE) return std::unexpected(closed_error());
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data() + done, chunk, &written, nullptr))
        return std::unexpected(last_system_error());
      if (written == 0) return std::unexpected(io_error(ERROR_WRITE_FAULT));
      done += written;
    }
    return {};
  }

  std::expected<void, IoError> flush() override {
    if (handle_ == INVALID_HANDLE_VALUE) return std::unexpected(closed_error());
    if (!FlushFileBuffers(handle_)) return std::unexpected(last_system_error());
    return {};
  }

  std::expected<void, IoError> close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return std::unexpected(closed_error());
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed) return std::unexpected(last_system_error());
    return {};
  }

 private:
  HANDLE handle_;
};

// Strict UTF-16 to UTF-8: none for a name with an unpaired surrogate.
std::optional<std::string> strict_text(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

std::chrono::system_clock::time_point from_file_time(const FILETIME& time) {
  // 100-nanosecond ticks since 1601; 11644473600 seconds before 1970.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const std::int64_t since_1970 = ticks - 116'444'736'000'000'000LL;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(since_1970) * 100));
}

class WindowsFileCalls final : public FileCalls {
 public:
  std::expected<std::unique_ptr<NewFile>, IoError> create_new(const fs::path& path, bool hidden) override {
    // CREATE_NEW fails on any existing name, a link included, so nothing
    // that was there is ever opened or followed.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
    return std::make_unique<WindowsNewFile>(handle);
  }

  std::expected<std::uint32_t, IoError> read_attributes(const fs::path& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_system_error());
    return static_cast<std::uint32_t>(attributes);
  }

  std::expected<void, IoError> write_attributes(const fs::path& path, std::uint32_t attributes) override {
    if (!SetFileAttributesW(path.c_str(), attributes)) return std::unexpected(last_system_error());
    return {};
  }

  std::expected<void, RenameFailure> rename_no_replace(const fs::path& from, const fs::path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing target is an error, and
    // without MOVEFILE_COPY_ALLOWED the file never travels by copy.
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
    const DWORD code = GetLastError();
    return std::unexpected(RenameFailure{code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS,
                                         io_error(static_cast<int>(code))});
  }

  std::expected<std::vector<FolderEntry>, IoError> list_folder(const fs::path& folder) override {
    const std::wstring pattern = (folder / L"*").wstring();
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    std::vector<FolderEntry> entries;
    if (find == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
      return std::unexpected(last_system_error());
    }
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      FolderEntry entry;
      entry.path = folder / std::wstring(name);
      entry.name = strict_text(name);
      const DWORD attributes = data.dwFileAttributes;
      entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::link
                   : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::folder
                   : (attributes & FILE_ATTRIBUTE_DEVICE)      ? EntryKind::other
                                                               : EntryKind::file;
      entry.last_write = from_file_time(data.ftLastWriteTime);
      entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    const DWORD ended = GetLastError();
    FindClose(find);
    if (ended != ERROR_NO_MORE_FILES) return std::unexpected(io_error(static_cast<int>(ended)));
    return entries;
  }

  std::expected<void, IoError> delete_file(const fs::path& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_system_error());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder goes as a link; a real folder is not a file.
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::unexpected(io_error(ERROR_DIRECTORY));
      if (!RemoveDirectoryW(path.c_str())) return std::unexpected(last_system_error());
      return {};
    }
    if (!DeleteFileW(path.c_str())) return std::unexpected(last_system_error());
    return {};
  }
};

}  // namespace

FileCalls& system_file_calls() {
  static WindowsFileCalls calls;
  return calls;
}

bool hidden_by_leading_dot() { return false; }

}  // namespace pavrel::os
