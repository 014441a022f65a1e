#include "pavrel/app/window_openers.hpp"

#include "pavrel/app/app.hpp"
#include "pavrel/app/help_topics.hpp"
#include "pavrel/app/page_bridge.hpp"

namespace pavrel::app {

void open_app_window(Shell& shell, std::string_view label, const std::optional<std::string>& topic) {
  const WindowSpec* spec = find_window_spec(label);
  if (spec == nullptr) return;
  const WindowFound found = shell.find_window(label);
  if (label == kHelpWindow && found != WindowFound::none && topic && valid_help_topic(*topic)) {
    (void)shell.send_event(label, page_event_text(kHelpTopicEvent, ResultJson(*topic)));
  }
  if (found == WindowFound::none) {
    const std::string page = label == kHelpWindow ? help_url(topic) : std::string(spec->page);
    if (!shell.build_window(*spec, page)) return;
  } else if (found == WindowFound::minimised) {
    (void)shell.restore_window(label);
  }
  (void)shell.focus_window(label);
}

namespace {

void show(App& app, std::string_view label, std::optional<std::string> topic) {
  app.wake();
  auto shell = app.shell->get();
  if (!shell) return;
  (void)shell->post([shell, label, topic = std::move(topic)] { open_app_window(*shell, label, topic); });
}

}  // namespace

void show_settings_window(App& app) { show(app, kSettingsWindow, std::nullopt); }
void show_picker_window(App& app) { show(app, kPickerWindow, std::nullopt); }
void show_join_window(App& app) { show(app, kJoinWindow, std::nullopt); }
void show_help_window(App& app, std::optional<std::string> topic) { show(app, kHelpWindow, std::move(topic)); }

void close_join_window(App& app) {
  auto shell = app.shell->get();
  if (!shell) return;
  (void)shell->post([shell] { shell->close_window(kJoinWindow); });
}

}  // namespace pavrel::app
