// The Settings page's switches: the field set and the file written under
// "settings", then what each change needs now.
#include "pavrel/app/settings_switches.hpp"

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/settings_file.hpp"
#include "pavrel/app/stay_awake.hpp"

namespace pavrel::app {

std::string sharing_turned_off_reason(std::string_view name) {
  return "Sharing was turned off on " + std::string(name) + ".";
}

std::string sharing_restarted_reason(std::string_view name) {
  return "Sharing restarted on " + std::string(name) + ".";
}

namespace {

// Sets the field and writes the whole record under "settings"; whether the
// file was written. The new value stays in memory either way.
bool set_and_save(App& app, bool Settings::*member, bool on) {
  auto held = app.settings.lock();
  (*held).*member = on;
  return save_settings(*held, app.data_folder).has_value();
}

}  // namespace

void set_sharing(App& app, bool on) {
  // A failed write still restarts: the switch must take effect now, whatever
  // the next start will read.
  (void)set_and_save(app, &Settings::sharing, on);
  restart_sharing(app, sharing_turned_off_reason(app.name));
}

void set_allow_web(App& app, bool on) {
  const bool saved = set_and_save(app, &Settings::allow_web, on);
  // Turning the web off must reach the relay even when the file could not
  // be written: otherwise the status would show it off while browsers are
  // still served.
  if (saved || !on) restart_sharing(app, sharing_restarted_reason(app.name));
}

void set_swap(App& app, bool on) {
  if (!set_and_save(app, &Settings::swap_command_and_control, on)) return;
  const bool host_on = app.host_status->with([](HostStatus& s) { return s.state.is<HostStateKinds::On>(); });
  if (host_on) restart_sharing(app, sharing_restarted_reason(app.name));
}

void set_stay_awake(App& app, bool on) {
  if (set_and_save(app, &Settings::stay_awake, on)) apply_stay_awake(app);
}

std::expected<void, std::string> set_start_at_sign_in(App& app, bool on) {
  const std::string refused = "This computer wouldn't change that: ";
  if (on) {
    auto path = app.program_path();
    if (!path) return std::unexpected(refused + path.error());
    if (auto done = app.registry->enable(*path); !done) return std::unexpected(refused + done.error());
  } else {
    if (auto done = app.registry->disable(); !done) return std::unexpected(refused + done.error());
  }
  auto held = app.settings.lock();
  held->start_at_sign_in = on;
  if (auto saved = save_settings(*held, app.data_folder); !saved) {
    return std::unexpected("Pavrel couldn't keep that: " + saved.error().message());
  }
  return {};
}

}  // namespace pavrel::app
