#pragma once
// The notification-area icon as the program models it: which of the three
// pictures shows, the tooltip, the menu's entries, and what a chosen entry
// or a click on the icon does. The Windows tray draws what these say; the
// refresh decides what changes and tells the shell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/host_status.hpp"
#include "pavrel/app/tray_records.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/base/bytes.hpp"

namespace pavrel::app {

class Shell;

// The tray icon's id.
inline constexpr std::string_view kTrayId = "pavrel";

TrayIconState tray_icon_state(const HostStatus& snapshot);

// The state's 64 × 64 RGBA PNG, drawn by code (made once, then kept); a
// state past 2 gets state 2's picture.
const Bytes& tray_image_png(TrayIconState state);

// What the tooltip says; at most 127 UTF-16 units, cut at a whole
// character and ended with "…" when longer.
std::string tray_tooltip(const HostStatus& snapshot);

// A name as a menu item text: each "&" doubled.
std::string menu_text(std::string_view name);

// The menu without the join entry, top to bottom.
std::vector<TrayMenuItem> tray_menu_items(const HostStatus& snapshot, bool shares, bool chooses);

// With "{} Wants to Join…" and a separator in front for the first request
// whose code is shown; the list unchanged when none is.
std::vector<TrayMenuItem> add_join_menu_item(std::vector<TrayMenuItem> items,
                                             const std::vector<JoinRequest>& requests);

// This platform's whole menu: shares, chooses no windows, the join entry.
std::vector<TrayMenuItem> tray_menu(const HostStatus& snapshot, const std::vector<JoinRequest>& requests);

// Main thread only. Brings the icon up to date: the picture only when its
// state differs from the last one shown (kept in last, under its lock
// only to read and write it), then the tooltip and the menu. Nothing
// without a tray icon; a failed step is left for the next refresh.
void refresh_tray(Shell& shell, Guarded<TrayIconState>& last, const HostStatus& snapshot,
                  const std::vector<JoinRequest>& requests);

// What choosing a menu entry or an icon event does.
enum class TrayEffect { none, toggle_sharing, show_picker, show_settings, show_help, show_join, quit };

TrayEffect tray_menu_effect(std::string_view id);

enum class TrayIconEvent {
  left_down,
  left_up,
  left_double,
  right_down,
  right_up,
  right_double,
  middle_up,
  enter,
  move,
  leave,
};

TrayEffect tray_icon_effect(TrayIconEvent event);

// What the icon's callback says, by its event (the low word of the
// callback's lParam at version 4: a mouse message's number or one of the
// icon's own notifications): the menu opens on the context-menu event only;
// a mouse event becomes its icon event; anything else (the selection that
// follows a left release, keyboard selection, balloons) is ignored.
struct TrayCallback {
  bool opens_menu = false;
  std::optional<TrayIconEvent> event;
  bool operator==(const TrayCallback&) const = default;
};

TrayCallback tray_callback(std::uint32_t event);

}  // namespace pavrel::app
