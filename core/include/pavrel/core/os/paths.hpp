#pragma once
// Paths as the file system resolves them: the canonical form of a path with
// every link followed, whether one path lies inside a folder, the user's
// temporary folder, hard links, and the free space of a volume.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

// The bytes of the volume holding the path that the current user may still
// use; none when the path does not exist or the system cannot tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

// The absolute form of an existing path with every link resolved, as the
// file system itself reports it (on Windows the letter case on disk, long
// names for short ones, without the extended-length prefix).
std::expected<std::filesystem::path, IoError> canonical_path(const std::filesystem::path& path);

// Whether the canonical form of the path starts, component by component,
// with the canonical form of the folder (the folder itself counts). False
// when either cannot be canonicalized, so a missing path is never inside.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The same test on paths that are already canonical: no file-system access.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& folder);

// The canonical form of the current user's temporary folder; none when it
// cannot be canonicalized.
std::optional<std::filesystem::path> canonical_temp_dir();

// Makes `link` a second name of the existing file `target`; fails when
// anything of that name exists.
std::expected<void, IoError> create_hard_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Whether the path names an existing regular file itself: not a folder, not
// a link, junction or other reparse point.
bool is_plain_file(const std::filesystem::path& path);

}  // namespace pavrel::os
