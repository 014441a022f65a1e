#pragma once
// Where the program keeps its files, this computer's stable machine id, how a
// file is replaced without ever leaving a half-written one, fresh uniquely
// named folders and the sweep of old ones, and this computer's name.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pavrel/core/os/files.hpp"
#include "pavrel/proto/connection_error.hpp"

namespace pavrel {

// The data folder: LOCALAPPDATA/Pavrel, else XDG_DATA_HOME/pavrel, else
// HOME/.local/share/pavrel, else ".pavrel". Not created here.
std::filesystem::path data_dir();
// The same rules over any lookup of environment variables (none: unset).
std::filesystem::path data_dir_from(
    const std::function<std::optional<std::filesystem::path>(const char* name)>& lookup);

// The machine id from "machine-id" in the folder, in hyphenated lower-case
// form; a missing or unreadable file, or one that holds no UUID, is replaced
// by a new random one.
std::expected<std::string, IoError> load_or_create_machine_id(const std::filesystem::path& folder);

// Writes the bytes to `name` + ".partial" in the folder (created when
// missing), flushes them to disk and renames the file over `name`: the target
// is always either the old file or the new one.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& folder, std::string_view name,
                                               std::span<const std::uint8_t> bytes,
                                               os::FileAccess access = os::FileAccess::usual);

// Sweeps the parent, then gives it joined with a new random name of 32
// lower-case hexadecimal digits; the folder is not created.
std::filesystem::path fresh_folder_in(const std::filesystem::path& parent);

// Deletes the subfolders that fresh_folder_in named (32 lower-case
// hexadecimal digits) whose last write is more than a day old. Links and
// junctions are never followed, other names never touched, and every
// failure is skipped silently.
void sweep_stale_folders(const std::filesystem::path& folder);
// The same with the current time given, as the file system's clock reads it.
void sweep_stale_folders(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// The path's last component as text (U+FFFD for what cannot be represented);
// empty for a root or a path ending in "..".
std::string file_name_text(const std::filesystem::path& path);

// The computer's host name without a trailing ".local".
std::string computer_name();
// The rule on its own: removes exactly ".local" (lower case) from the end.
std::string without_local_suffix(std::string host);

// A new random UUID (version 4), hyphenated lower case.
std::string random_uuid();
// Any usual textual UUID form (simple, hyphenated, braced, URN; either
// case), in hyphenated lower case; nothing when the text is not a UUID.
std::optional<std::string> parse_uuid(std::string_view text);

}  // namespace pavrel
