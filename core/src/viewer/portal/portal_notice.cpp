#include "pavrel/core/viewer/portal/portal_notice.hpp"

#include <utility>

namespace pavrel {

std::optional<std::chrono::milliseconds> PortalNotice::set(std::string text, bool sticky, bool stop_control) {
  text_ = std::move(text);
  sticky_ = sticky;
  stop_control_ = stop_control;
  drag_hint_ = false;
  if (sticky) return std::nullopt;
  return kNoticeTime;
}

void PortalNotice::clear() {
  text_.reset();
  sticky_ = false;
  stop_control_ = false;
  drag_hint_ = false;
}

bool PortalNotice::take() {
  if (!drag_hint_) return false;
  clear();
  return true;
}

PortalNotice::Hint PortalNotice::set_formatted(std::string_view computer_name) {
  // A sticky notice (a transfer under way, or the hint itself) stays.
  if (text_ && sticky_) return Hint::Unchanged;
  set("Drop to save in Downloads on " + std::string(computer_name), true, false);
  drag_hint_ = true;
  return Hint::Shown;
}

}  // namespace pavrel
