#pragma once
// A file read at any offset, as the streams of a drag out read their local
// copies, and the opener of the local file that gives one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "pavrel/base/io_error.hpp"

namespace pavrel::win {

// A file read at any offset, never through a shared pointer; reads may be
// short.
class PositionedReader {
 public:
  virtual ~PositionedReader() = default;
  virtual std::expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

using ReaderOpener =
    std::function<std::expected<std::unique_ptr<PositionedReader>, IoError>(const std::filesystem::path&)>;

// Opens the local file for positioned reads.
ReaderOpener local_file_opener();

}  // namespace pavrel::win
