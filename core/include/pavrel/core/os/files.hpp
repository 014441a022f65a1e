#pragma once
// The file-system calls whose behaviour differs between Windows and POSIX:
// environment paths, durable writes, replacing renames, owner-only files,
// and deleting folders without ever following a link or junction.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

// The environment variable as a path, when it exists (whatever its value).
std::optional<std::filesystem::path> env_path(const char* name);

// Who may read a file that is written.
enum class FileAccess {
  usual,       // as the system's defaults give it
  owner_only,  // only the current user (mode 0600 on POSIX)
};

// Creates or truncates the file, writes all bytes and flushes them to the
// disk before returning, so that a rename that follows never exposes an
// empty or partial file after a crash.
std::expected<void, IoError> write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                               FileAccess access);

// Makes the folder and every missing folder above it; a folder already
// there is no failure. The error is the system's own for the step that
// failed (on Windows, a file standing where a folder should be is "already
// exists").
std::expected<void, IoError> create_folders(const std::filesystem::path& path);

// Renames `from` to `to`, replacing an existing file.
std::expected<void, IoError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole file, or the error.
std::expected<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path);

// Whether the path is a folder itself: not a symbolic link, junction or other
// reparse point, whatever it points to.
bool is_plain_folder(const std::filesystem::path& path);

// Deletes a plain folder with everything inside it. Links and junctions found
// inside are deleted as links; what they point to is never entered. A path
// that is itself a link is left alone. Returns whether everything went.
bool remove_tree(const std::filesystem::path& path);

// The computer's own host name (Windows: the physical DNS host name), with
// characters that cannot be represented replaced by U+FFFD.
std::string host_name();

// A path (or a component) as UTF-8 text, with characters that cannot be
// represented replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path's last component as text (U+FFFD for what cannot be represented);
// empty for a root or a path ending in "..".
std::string file_name_text(const std::filesystem::path& path);

// UTF-8 text as a path. A plain std::filesystem::path of a std::string goes
// through the ANSI code page on Windows, which cannot hold every name.
std::filesystem::path path_from_utf8(std::string_view text);

// The error of a failed std::filesystem call.
IoError fs_error(const std::error_code& code);

}  // namespace pavrel::os
