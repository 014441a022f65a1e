#pragma once
// Where the program keeps its files, and who this computer is: its stable
// machine id and its name.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "pavrel/base/io_error.hpp"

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

// The computer's host name without a trailing ".local".
std::string computer_name();
// The rule on its own: removes exactly ".local" (lower case) from the end.
std::string without_local_suffix(std::string host);

}  // namespace pavrel
