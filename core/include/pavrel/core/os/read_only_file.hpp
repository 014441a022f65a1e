#pragma once
// A file opened for reading at any offset without a shared file pointer,
// so that several readers (threads) may read it in any order at once.
// Others may still read, write and delete the file while it is open.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

class ReadOnlyFile {
 public:
  static std::expected<ReadOnlyFile, IoError> open(const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Reads up to buffer.size() bytes at the offset: the count read, 0 at or
  // past the end. A short count is no error; the caller reads again.
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

 private:
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
  void close();
  // A file descriptor on POSIX, a HANDLE on Windows; -1 when none.
  std::intptr_t handle_ = -1;
};

}  // namespace pavrel::os
