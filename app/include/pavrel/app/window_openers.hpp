#pragma once
// The openers of the four windows: each wakes the worker loop and, on the
// main thread, brings an open window forward (restored first when
// minimised) or builds it from its row. Help first sends a valid topic to
// an open Help page. A window that cannot be built is left unbuilt without
// a word; the next opening tries again. The join window is also closed
// from here when its request is answered.

#include <optional>
#include <string>
#include <string_view>

#include "pavrel/app/shell.hpp"

namespace pavrel::app {

struct App;

// Main thread: the steps after the wake. The topic matters only for Help.
void open_app_window(Shell& shell, std::string_view label, const std::optional<std::string>& topic = std::nullopt);

// Any thread: wakes the worker, then posts open_app_window to the main
// thread; nothing while the shell is not there yet.
void show_settings_window(App& app);
void show_picker_window(App& app);
void show_join_window(App& app);
void show_help_window(App& app, std::optional<std::string> topic);
// Asks the join window to close, when the program around the app is there.
void close_join_window(App& app);

}  // namespace pavrel::app
