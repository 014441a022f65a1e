#include "pavrel/core/os/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <span>

#include "pavrel/base/utf8.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "os/read_all.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pavrel::os {

namespace {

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
  if (fd.get() < 0) return std::unexpected(last_system_error());
  // The file may have existed with wider permissions.
  if (access == FileAccess::owner_only && ::fchmod(fd.get(), 0600) != 0) return std::unexpected(last_system_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error());
    }
    done += static_cast<std::size_t>(written);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(last_system_error());
  if (::close(fd.release()) != 0) return std::unexpected(last_system_error());
  return {};
}

std::expected<void, IoError> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(fs_error(error));
  return {};
}

std::expected<void, IoError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_system_error());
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
  if (fd.get() < 0) return std::unexpected(last_system_error());
  struct stat info{};
  const std::uint64_t size =
      ::fstat(fd.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return read_all(size, [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, IoError> {
    for (;;) {
      const ssize_t got = ::read(fd.get(), into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(last_system_error());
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

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

}  // namespace pavrel::os
