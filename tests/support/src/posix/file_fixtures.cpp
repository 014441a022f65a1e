#include "pavrel/testing/file_fixtures.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "pavrel/core/os/io_error.hpp"

namespace pavrel::testing {

namespace fs = std::filesystem;

namespace {

std::expected<void, IoError> done(const std::error_code& error) {
  if (error) return std::unexpected(os::io_error(error.value()));
  return {};
}

}  // namespace

std::expected<void, IoError> make_file_link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return done(error);
}

std::expected<void, IoError> make_folder_link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  return done(error);
}

std::expected<void, IoError> set_last_write_time(const fs::path& path, fs::file_time_type time, TimeOf of) {
  if (of == TimeOf::target) {
    std::error_code error;
    fs::last_write_time(path, time, error);
    return done(error);
  }
  const auto since_1970 = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_1970);
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()),
       static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970 - seconds).count())},
  };
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(os::io_error(errno));
  }
  return {};
}

}  // namespace pavrel::testing
