#pragma once
// What the app asks of the program around it: the main thread's loop (posts,
// the exit), the tray and the windows by label. Windows gives the real one;
// tests a recording one. The app reaches it through its ShellCell.

#include <expected>
#include <functional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "pavrel/app/host_status.hpp"
#include "pavrel/app/tray_records.hpp"
#include "pavrel/app/window_table.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"

namespace pavrel::app {

// What looking a window up by its label finds.
enum class WindowFound { none, shown, minimised };

class Shell {
 public:
  virtual ~Shell();
  // Runs the task later on the main thread; false once the loop has ended.
  virtual bool post(std::function<void()> task) = 0;
  // Ends the main loop, and with it the program, with the code.
  virtual void exit(int code) = 0;
  // Creates the tray icon from the status, its menu offering the first
  // request to join whose code shows, or says why it cannot.
  virtual std::expected<void, std::string> create_tray(const HostStatus& snapshot,
                                                       const std::vector<JoinRequest>& requests) = 0;
  // The tray icon, main thread only: whether it was made; its picture (a
  // PNG), its tooltip and its menu, each false when it could not be set.
  virtual bool has_tray() = 0;
  virtual bool set_tray_image(std::span<const std::uint8_t> png) = 0;
  virtual bool set_tray_tooltip(std::string_view text) = 0;
  virtual bool set_tray_menu(const std::vector<TrayMenuItem>& items) = 0;
  // Windows by label, main thread only. At most one window of a label is
  // open; a failed step answers false and changes nothing.
  virtual WindowFound find_window(std::string_view label) = 0;
  virtual bool restore_window(std::string_view label) = 0;
  // Brings the window to the foreground and gives it the keyboard focus.
  virtual bool focus_window(std::string_view label) = 0;
  // Builds the window of the row at the page (an asset path, "#" and a
  // fragment allowed), centred; false when it cannot be built, and then
  // nothing is shown.
  virtual bool build_window(const WindowSpec& spec, std::string_view page) = 0;
  // Sends an event's text (page_event_text) to the open window's page.
  virtual bool send_event(std::string_view label, std::string_view event_text) = 0;
  // Asks the window, when open, to close as if the user closed it; nothing
  // when it is not open.
  virtual void close_window(std::string_view label) = 0;
  // Opens the address in the user's default browser, not waiting for it;
  // or "Couldn't open {}: {}".
  virtual std::expected<void, std::string> open_url(std::string_view address) = 0;

  // The state of the picture on screen; the setup hook writes the first.
  Guarded<TrayIconState>& tray_icon() { return tray_icon_; }

 private:
  Guarded<TrayIconState> tray_icon_{"tray icon", kNoTrayIcon};
};

}  // namespace pavrel::app
