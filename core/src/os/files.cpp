#include "pavrel/core/os/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <span>

#include <sodium.h>

#include "pavrel/base/utf8.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pavrel::os {

IoError fs_error(const std::error_code& code) { return IoError{IoKind::Other, code.message(), code.value()}; }

namespace {

// Reads through `read_some` (bytes into a span; 0 at the end) straight into
// the result. A file may hold a secret such as the device seed, so no copy
// is left behind unwiped: not on the stack, not in storage given up while
// the result grows, not in a result dropped on failure.
template <class ReadSome>
std::expected<std::vector<std::uint8_t>, IoError> read_all(std::uint64_t size_hint, ReadSome read_some) {
  constexpr std::uint64_t kLargestHint = 64u << 20;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size_hint, kLargestHint)) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      std::vector<std::uint8_t> larger(bytes.size() * 2);
      std::memcpy(larger.data(), bytes.data(), used);
      sodium_memzero(bytes.data(), bytes.size());
      bytes.swap(larger);
    }
    auto got = read_some(std::span<std::uint8_t>(bytes.data() + used, bytes.size() - used));
    if (!got) {
      sodium_memzero(bytes.data(), bytes.size());
      return std::unexpected(std::move(got.error()));
    }
    if (*got == 0) break;
    used += *got;
  }
  bytes.resize(used);  // keeps the storage; what lies past `used` was never written
  return bytes;
}

}  // namespace

#ifdef _WIN32

namespace {


IoError last_error() { return io_error(static_cast<int>(GetLastError())); }

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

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
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return std::unexpected(last_error());
    done += written;
  }
  if (!FlushFileBuffers(file.get())) return std::unexpected(last_error());
  return {};
}

std::expected<void, IoError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) size.QuadPart = 0;
  return read_all(static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0)),
                  [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, IoError> {
                    DWORD got = 0;
                    const auto want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
                    if (!ReadFile(file.get(), into.data(), want, &got, nullptr)) return std::unexpected(last_error());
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

#else

namespace {

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD.


class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

IoError last_error() { return io_error(errno); }

// Empties the folder open as `fd` (which it takes over) without following
// links: every entry is looked at with lstat semantics and every folder is
// opened with O_NOFOLLOW, so a link swapped in meanwhile fails to open.
bool remove_inside(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool all = true;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int dfd = ::dirfd(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      all = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        all = false;
        continue;
      }
      all = remove_inside(child) && all;
      all = ::unlinkat(dfd, name.c_str(), AT_REMOVEDIR) == 0 && all;
    } else {
      all = ::unlinkat(dfd, name.c_str(), 0) == 0 && all;
    }
  }
  ::closedir(dir);
  return all;
}

}  // namespace

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

std::expected<void, IoError> write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                               FileAccess access) {
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) return std::unexpected(last_error());
  // The file may have existed with wider permissions.
  if (access == FileAccess::owner_only && ::fchmod(fd.get(), 0600) != 0) return std::unexpected(last_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    done += static_cast<std::size_t>(written);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(last_error());
  if (::close(fd.release()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, IoError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  // Make the rename itself durable; a folder that cannot be synced still
  // holds the complete file under one of the two names.
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat info{};
  const std::uint64_t size = ::fstat(fd.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return read_all(size, [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, IoError> {
    for (;;) {
      const ssize_t got = ::read(fd.get(), into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(last_error());
    }
  });
}

bool is_plain_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool remove_tree(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool inside = remove_inside(fd);
  return ::rmdir(path.c_str()) == 0 && inside;
}

std::string host_name() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return utf8_lossy(buffer);
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

#endif

std::string file_name_text(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  // "a/b/" and "a/b/." name b; a root or ".." names nothing.
  while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
    if (p.filename() == "." && p.relative_path() == ".") break;
    p = p.parent_path();
  }
  const std::filesystem::path name = p.has_relative_path() ? p.filename() : std::filesystem::path();
  if (name.empty() || name == ".." || name == ".") return {};
  return path_text(name);
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(widen(text));
#else
  return std::filesystem::path(std::string(text));
#endif
}

}  // namespace pavrel::os
