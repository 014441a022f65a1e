#include "pavrel/core/os/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "pavrel/core/os/io_error.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pavrel::os {

namespace fs = std::filesystem;

std::optional<std::uint64_t> free_space(const fs::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::expected<fs::path, IoError> canonical_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(io_error(errno));
  fs::path result(resolved);
  std::free(resolved);
  return result;
}

std::optional<fs::path> canonical_temp_dir() {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return std::nullopt;
  auto canonical = canonical_path(temp);
  if (!canonical) return std::nullopt;
  return *canonical;
}

std::expected<void, IoError> create_hard_link(const fs::path& target, const fs::path& link) {
  if (::link(target.c_str(), link.c_str()) != 0) return std::unexpected(io_error(errno));
  return {};
}

bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace pavrel::os
