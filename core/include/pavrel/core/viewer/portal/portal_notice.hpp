#pragma once
// The notice shown along the bottom of a portal: transfer progress and
// results, refusals and drag hints. The window owns the timer; this keeps
// what is shown and says for how long.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pavrel {

// How long a notice that is not sticky stays.
inline constexpr std::chrono::milliseconds kNoticeTime{4000};

class PortalNotice {
 public:
  // Replaces the notice. Returns how long to show it: none for a sticky one,
  // which stays until replaced or cleared.
  std::optional<std::chrono::milliseconds> set(std::string text, bool sticky, bool stop_control);
  void clear();
  // When files leave the portal: true when the drag hint was shown, which is
  // then cleared; any other notice stays.
  bool take();

  // The outcome of a drag hint: the notice was left as it was (the window
  // leaves its timer alone), or it shows the hint with no expiry (the window
  // stops its timer).
  enum class Hint : bool { Unchanged, Shown };
  // While files are dragged over a portal whose host accepts files; a
  // sticky notice (a transfer under way) is left in place.
  Hint set_formatted(std::string_view computer_name);

  [[nodiscard]] const std::optional<std::string>& text() const { return text_; }
  [[nodiscard]] bool sticky() const { return sticky_; }
  [[nodiscard]] bool stop_control() const { return stop_control_; }
  [[nodiscard]] bool drag_hint() const { return drag_hint_; }

 private:
  std::optional<std::string> text_;
  bool sticky_ = false;
  bool stop_control_ = false;
  bool drag_hint_ = false;
};

}  // namespace pavrel
