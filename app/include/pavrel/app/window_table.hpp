#pragma once
// The four app windows: label, page, title, sizes and buttons, and where a
// window stands when it is built (centred in the primary monitor's work
// area, frame included).

#include <array>
#include <optional>
#include <string_view>

namespace pavrel::app {

inline constexpr std::string_view kSettingsWindow = "settings";
inline constexpr std::string_view kPickerWindow = "picker";
inline constexpr std::string_view kJoinWindow = "join";
inline constexpr std::string_view kHelpWindow = "help";

// Logical pixels (96 per inch).
struct LogicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowSpec {
  std::string_view label;
  // The page when no topic is asked for (Help's is help_url of the topic).
  std::string_view page;
  std::string_view title;
  // The web view's area.
  LogicalSize inner;
  std::optional<LogicalSize> minimum;
  bool resizable = false;
  bool minimise_button = false;
  bool maximise_button = false;
  bool topmost = false;
};

inline constexpr std::array<WindowSpec, 4> kWindowSpecs = {{
    {kSettingsWindow, "index.html", "Pavrel Settings", {440, 640}, std::nullopt, false, true, false, false},
    {kPickerWindow, "picker.html", "Pavrel", {760, 560}, LogicalSize{420, 320}, true, true, true, false},
    {kJoinWindow, "join.html", "Pavrel", {420, 200}, std::nullopt, false, false, false, true},
    {kHelpWindow, "help.html", "Pavrel Help", {820, 580}, LogicalSize{600, 400}, true, true, true, false},
}};

// The row of the label; none for another label.
const WindowSpec* find_window_spec(std::string_view label);

// Physical pixels on the screen.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  [[nodiscard]] int width() const { return right - left; }
  [[nodiscard]] int height() const { return bottom - top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// How far the frame reaches beyond the client area on each side, in
// physical pixels at the window's DPI.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Logical pixels to physical at the DPI, rounded to the nearest; a DPI of 0
// counts as 96.
int scale_to_dpi(int logical, unsigned dpi);

// The whole window (frame included): the inner size at the DPI plus the
// frame, centred in the work area. A window larger than the work area keeps
// its size and starts at the work area's left or top edge, so its title bar
// stays on the screen.
ScreenRect place_window(LogicalSize inner, unsigned dpi, FrameInsets frame, ScreenRect work_area);

}  // namespace pavrel::app
