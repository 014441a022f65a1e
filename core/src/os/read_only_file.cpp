#include "pavrel/core/os/read_only_file.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "pavrel/core/os/io_error.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pavrel::os {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

#ifdef _WIN32

std::expected<ReadOnlyFile, IoError> ReadOnlyFile::open(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(io_error(static_cast<int>(GetLastError())));
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(h));
}

void ReadOnlyFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

std::expected<std::size_t, IoError> ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  if (buffer.empty()) return 0;
  // The offset travels with the call, so the handle's own pointer is never
  // shared between readers.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer.data(), want, &got, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(io_error(static_cast<int>(code)));
  }
  return static_cast<std::size_t>(got);
}

#else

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

#endif

}  // namespace pavrel::os
