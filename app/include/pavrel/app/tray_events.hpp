#pragma once
// What the tray's menu entries and icon clicks do to the App: the effect
// that the tray's model chose, applied (sharing switched, a window opened,
// the quit).

#include <string_view>

#include "pavrel/app/tray.hpp"

namespace pavrel::app {

struct App;

// The menu handler and the icon handler: the effect, applied to the app.
void on_tray_menu_event(App& app, std::string_view id);
void on_tray_icon_event(App& app, TrayIconEvent event);

}  // namespace pavrel::app
