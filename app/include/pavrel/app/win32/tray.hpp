#pragma once
// The notification-area icon on Windows: one icon at version 4 owned by a
// hidden top-level window (a message-only window would miss the taskbar's
// restart, after which the icon is added again as it stood), its picture
// from the state's PNG, its tip, and its menu, which opens on the icon's
// context-menu event only. Main thread only.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/tray.hpp"

namespace pavrel::app::win32 {

// The icon's callback message to its owner window.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 16;
// The icon's id among this program's icons: it has one.
inline constexpr UINT kTrayIconId = 1;

// Where the chosen menu entry's id and the icon's events go.
struct TrayHandlers {
  std::function<void(std::string_view id)> on_menu;
  std::function<void(TrayIconEvent event)> on_icon;
};

// The shell's call, Shell_NotifyIconW unless a test watches it.
using NotifyIconCall = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

class Tray {
 public:
  // Adds the icon with the picture, tip and menu, or says why it cannot.
  static std::expected<std::unique_ptr<Tray>, std::string> create(std::span<const std::uint8_t> png,
                                                                  std::string_view tooltip,
                                                                  const std::vector<TrayMenuItem>& items,
                                                                  TrayHandlers handlers, NotifyIconCall notify = {});
  // Removes the icon.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Each false when it could not be set; what was set stays then.
  bool set_image(std::span<const std::uint8_t> png);
  bool set_tooltip(std::string_view text);
  bool set_menu(const std::vector<TrayMenuItem>& items);

  // The window the icon reports to.
  [[nodiscard]] HWND owner() const;

  struct State;
  explicit Tray(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pavrel::app::win32
