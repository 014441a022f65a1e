#pragma once
// The program's start: the data folder and the log (rotated when over a
// million bytes), the account machinery, the settings, the start-at-sign-in
// repair, the one App and its viewing; then the setup hook that the main
// loop runs once it is ready: the tray, the first sharing start, the worker
// and the Settings window.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_parts.hpp"
#include "pavrel/app/host_status.hpp"
#include "pavrel/app/shell.hpp"
#include "pavrel/app/shell_cell.hpp"

namespace pavrel::app {

inline constexpr std::uint64_t kLogRotationSize = 1'000'000;
inline constexpr const char* kBackgroundArgument = "--background";

// A log over a million bytes is moved aside at start.
bool log_needs_rotation(std::optional<std::uint64_t> size);
// Some argument, the program's path included, is exactly "--background".
bool started_in_background(const std::vector<std::string>& arguments);
// Off when signed in, else SignedOut.
HostState first_host_state(bool signed_in);
// The Run value is written at start when asked for and missing.
bool needs_run_repair(bool start_at_sign_in, bool run_value_exists);
// The Settings window opens at start unless started in the background
// while signed in.
bool opens_settings_at_start(bool background, bool signed_in_at_start);

struct PreparedApp {
  std::shared_ptr<App> app;
  std::shared_ptr<ShellCell> shell;
  bool background = false;
  bool signed_in_at_start = false;
};

// Everything before the main loop.
PreparedApp prepare_app(const std::vector<std::string>& arguments, const StartParts& parts,
                        SharingParts sharing);

// Once the main loop is ready, on the main thread: the tray's error ends
// the start before anything else begins.
std::expected<void, std::string> setup_app(const PreparedApp& prepared, const std::shared_ptr<Shell>& shell);

// A second start of the program: the Settings window opens, whatever its
// arguments.
void on_second_instance(App& app);

}  // namespace pavrel::app
