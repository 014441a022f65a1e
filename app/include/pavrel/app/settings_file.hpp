#pragma once
// settings.json in the data folder: the user's choices read leniently once
// at start, and written whole, atomically, by each switch.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "pavrel/app/settings.hpp"
#include "pavrel/base/io_error.hpp"

namespace pavrel::app {

inline constexpr const char* kSettingsFile = "settings.json";

// The file's text: the five keys in order, two-space indented, no line
// break after the closing brace.
std::string settings_text(const Settings& settings);
// The file's content read leniently (one byte order mark, keys in any
// order, other keys skipped whatever they hold); all defaults when it is
// not one object whose five keys, where present, are booleans each given once.
Settings parse_settings(std::string_view content);
// All defaults when the file cannot be read.
Settings load_settings(const std::filesystem::path& data_folder);
std::expected<void, IoError> save_settings(const Settings& settings, const std::filesystem::path& data_folder);

}  // namespace pavrel::app
