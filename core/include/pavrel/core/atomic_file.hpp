#pragma once
// Replacing a file without ever leaving a half-written one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "pavrel/base/io_error.hpp"
#include "pavrel/core/os/files.hpp"

namespace pavrel {

// Writes the bytes to `name` + ".partial" in the folder (created when
// missing), flushes them to disk and renames the file over `name`: the target
// is always either the old file or the new one.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& folder, std::string_view name,
                                               std::span<const std::uint8_t> bytes,
                                               os::FileAccess access = os::FileAccess::usual);

}  // namespace pavrel
