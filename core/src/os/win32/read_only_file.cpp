#include "pavrel/core/os/read_only_file.hpp"

#include <algorithm>
#include <limits>

#include "pavrel/core/os/io_error.hpp"

#include <windows.h>

namespace pavrel::os {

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

}  // namespace pavrel::os
