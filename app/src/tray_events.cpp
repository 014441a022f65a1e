#include "pavrel/app/tray_events.hpp"

#include <optional>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/settings_switches.hpp"
#include "pavrel/app/window_openers.hpp"

namespace pavrel::app {
namespace {

void apply(App& app, TrayEffect effect) {
  switch (effect) {
    case TrayEffect::none:
      return;
    case TrayEffect::toggle_sharing: {
      // Read and released before set_sharing takes its own locks.
      const bool sharing = app.settings.with([](Settings& s) { return s.sharing; });
      set_sharing(app, !sharing);
      return;
    }
    case TrayEffect::show_picker:
      show_picker_window(app);
      return;
    case TrayEffect::show_settings:
      show_settings_window(app);
      return;
    case TrayEffect::show_help:
      show_help_window(app, std::nullopt);
      return;
    case TrayEffect::show_join:
      show_join_window(app);
      return;
    case TrayEffect::quit:
      quit(app);
      return;
  }
}

}  // namespace

void on_tray_menu_event(App& app, std::string_view id) { apply(app, tray_menu_effect(id)); }
void on_tray_icon_event(App& app, TrayIconEvent event) { apply(app, tray_icon_effect(event)); }

}  // namespace pavrel::app
