#include "pavrel/core/os/read_only_file.hpp"

#include <algorithm>
#include <limits>

#include "pavrel/core/os/io_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pavrel::os {

std::expected<ReadOnlyFile, IoError> ReadOnlyFile::open(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(errno));
  return ReadOnlyFile(fd);
}

void ReadOnlyFile::close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

std::expected<std::size_t, IoError> ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  if (buffer.empty()) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  const std::size_t want = std::min<std::size_t>(buffer.size(), std::numeric_limits<ssize_t>::max());
  for (;;) {
    const ssize_t got = ::pread(static_cast<int>(handle_), buffer.data(), want, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(io_error(errno));
  }
}

}  // namespace pavrel::os
