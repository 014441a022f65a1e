#pragma once
// The main thread's loop on Windows: a message-only window of its own class
// that runs posted tasks in order, hears a second start, and ends the loop
// with the exit code asked for. The loop outlives every other window: only
// the exit ends it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pavrel/app/asset_table.hpp"
#include "pavrel/app/command_dispatcher.hpp"
#include "pavrel/app/log.hpp"
#include "pavrel/app/shell.hpp"
#include "pavrel/app/win32/single_instance.hpp"
#include "pavrel/app/win32/tray.hpp"

namespace pavrel::app::win32 {

class AppWindows;

// What the app windows are built from: the pages, the commands their
// bridges reach, where the web view keeps its data, and the log that hears
// of a window that shows nothing.
struct WindowParts {
  const AssetTable* assets = nullptr;
  std::shared_ptr<CommandBodies> bodies;
  CommandPool* pool = nullptr;
  std::filesystem::path data_folder;
  std::filesystem::path program_folder;
  std::shared_ptr<Log> log;
};

class MainLoop final : public Shell {
 public:
  // Creates the window on the calling thread, which then runs the loop; a
  // second start calls on_second_instance there.
  static std::shared_ptr<MainLoop> create(std::function<void()> on_second_instance,
                                          const wchar_t* window_class = kLoopWindowClass);
  ~MainLoop() override;

  bool post(std::function<void()> task) override;
  void exit(int code) override;
  std::expected<void, std::string> create_tray(const HostStatus& snapshot,
                                               const std::vector<JoinRequest>& requests) override;
  bool has_tray() override { return tray_ != nullptr; }
  bool set_tray_image(std::span<const std::uint8_t> png) override;
  bool set_tray_tooltip(std::string_view text) override;
  bool set_tray_menu(const std::vector<TrayMenuItem>& items) override;
  WindowFound find_window(std::string_view label) override;
  bool restore_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool build_window(const WindowSpec& spec, std::string_view page) override;
  bool send_event(std::string_view label, std::string_view event_text) override;
  void close_window(std::string_view label) override;
  std::expected<void, std::string> open_url(std::string_view address) override;

  // Runs the loop on the creating thread until the exit; gives its code.
  int run();
  // Before the loop runs: the windows can be built from then on.
  void attach_windows(WindowParts parts);
  // After the loop: lets go of the windows and of the commands behind them,
  // which hold the App.
  void detach_windows();
  // Before the tray is made: where its menu choices and icon events go,
  // and the shell's call (a test's watch in place of Shell_NotifyIconW).
  void attach_tray(TrayHandlers handlers, NotifyIconCall notify = {});

  struct Window;
  explicit MainLoop(std::unique_ptr<Window> window);

 private:
  std::unique_ptr<Window> window_;
  std::unique_ptr<AppWindows> windows_;
  TrayHandlers tray_handlers_;
  NotifyIconCall notify_;
  // From the setup hook to the loop's end, which removes the icon.
  std::unique_ptr<Tray> tray_;
};

}  // namespace pavrel::app::win32
