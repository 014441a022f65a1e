#include "pavrel/core/viewer/portal/portal_texts.hpp"

namespace pavrel {

std::string portal_window_title(const RemoteWindow& window, std::string_view computer_name) {
  const std::string& name = window.title.empty() ? window.appName : window.title;
  return name + " \u2014 " + std::string(computer_name);
}

std::string input_refusal_text(InputRefusal refusal, std::string_view app_name, std::string_view computer_name) {
  const std::string app(app_name);
  const std::string computer(computer_name);
  switch (refusal) {
    case InputRefusal::covered:
      return "Something else on " + computer + " is in front, so that didn't go through.";
    case InputRefusal::onOtherSpace:
      return computer + " stayed on its Space, since " + app + " has a window there too, so that didn't go through.";
    case InputRefusal::elevated:
      return app + " is running as administrator on " + computer + ", so Windows won't let Pavrel click or type in it.";
  }
  return "Something else on " + computer + " is in front, so that didn't go through.";
}

std::string other_space_text(std::string_view computer_name) {
  const std::string computer(computer_name);
  return "This window is on another Space on " + computer + ". Clicking or typing here switches " + computer +
         " to it.";
}

}  // namespace pavrel
