#pragma once
// The user's five choices, as the app keeps them under its "settings" lock
// and in "settings.json" in the data folder: read once at start, written
// whole by each setter.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "pavrel/base/io_error.hpp"

namespace pavrel::app {

struct Settings {
  bool sharing = true;
  bool swap_command_and_control = true;
  bool start_at_sign_in = true;
  bool allow_web = false;
  bool stay_awake = false;
  bool operator==(const Settings&) const = default;
};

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

struct App;

// The Settings page's switches: each sets its field and writes the file
// under "settings", then applies the change.
void set_sharing(App& app, bool on);
void set_swap(App& app, bool on);
void set_allow_web(App& app, bool on);
void set_stay_awake(App& app, bool on);
// The registry first; the text the page shows when it refuses or the
// file cannot be written.
std::expected<void, std::string> set_start_at_sign_in(App& app, bool on);

// "Sharing was turned off on {}." and "Sharing restarted on {}."
std::string sharing_turned_off_reason(std::string_view name);
std::string sharing_restarted_reason(std::string_view name);

}  // namespace pavrel::app
