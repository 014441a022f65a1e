#pragma once
// The tray icon's plain records, as the tray decides them and the Shell
// shows them: which picture is up and one entry of the menu.

#include <cstdint>
#include <string>

namespace pavrel::app {

// 0: sharing, no window open elsewhere; 1: not sharing (signed out, off or
// failed); 2: sharing with a window open elsewhere.
using TrayIconState = std::uint8_t;
// The last state shown before any icon was made.
inline constexpr TrayIconState kNoTrayIcon = 255;

struct TrayMenuItem {
  enum class Kind { check, header, item, separator };
  Kind kind = Kind::item;
  std::string id;
  // As the menu shows it: every "&" of a name already doubled, since a menu
  // takes a single one as the mark of its access key.
  std::string text;
  bool checked = false;
  bool enabled = false;
  bool operator==(const TrayMenuItem&) const = default;
};

}  // namespace pavrel::app
