#pragma once
// The user's five choices, as the app keeps them under its "settings" lock:
// read once at start from settings.json (settings_file), changed by the
// Settings page's switches (settings_switches).

namespace pavrel::app {

struct Settings {
  bool sharing = true;
  bool swap_command_and_control = true;
  bool start_at_sign_in = true;
  bool allow_web = false;
  bool stay_awake = false;
  bool operator==(const Settings&) const = default;
};

}  // namespace pavrel::app
