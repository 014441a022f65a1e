#pragma once
// The program around the app, recorded: posts run at once on the posting
// thread until the loop is ended, and what the tray was set to, windows
// opened and exit codes asked for are kept for the test, which can wait for
// them.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/shell.hpp"

namespace pavrel::app::testing {

class FakeShell final : public Shell {
 public:
  bool post(std::function<void()> task) override;
  void exit(int code) override;
  std::expected<void, std::string> create_tray(const HostStatus& snapshot,
                                               const std::vector<JoinRequest>& requests) override;
  WindowFound find_window(std::string_view label) override;
  bool restore_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool build_window(const WindowSpec& spec, std::string_view page) override;
  bool send_event(std::string_view label, std::string_view event_text) override;
  void close_window(std::string_view label) override;
  std::expected<void, std::string> open_url(std::string_view address) override;
  bool has_tray() override;
  bool set_tray_image(std::span<const std::uint8_t> png) override;
  bool set_tray_tooltip(std::string_view text) override;
  bool set_tray_menu(const std::vector<TrayMenuItem>& items) override;

  // The tray steps in order: "image <state>" (the state whose picture it
  // is, "?" for another), "tooltip <text>", "menu" (the menu kept below).
  [[nodiscard]] std::vector<std::string> tray_calls() const;
  [[nodiscard]] std::vector<TrayMenuItem> tray_menu() const;
  // Every menu set, in order.
  [[nodiscard]] std::vector<std::vector<TrayMenuItem>> tray_menus() const;
  // The tray's set steps fail (and are still recorded) while set.
  void fail_tray_steps(bool fail);

  // The open window is minimised, as by the user.
  void minimise(std::string_view label);
  // Later builds fail (nothing is built) while set.
  void fail_builds(bool fail);
  // open_url fails with the text while set.
  void fail_open_url(std::optional<std::string> text);
  // The window steps in order: "build <label> <page>", "restore <label>",
  // "focus <label>", "event <label> <text>", "close <label>".
  [[nodiscard]] std::vector<std::string> window_calls() const;
  [[nodiscard]] std::vector<std::string> opened_urls() const;

  // Later posts fail, as after the loop has ended.
  void end_loop();
  // create_tray fails with the text.
  void fail_tray(std::string text);

  // The labels of the windows built, in order.
  [[nodiscard]] std::vector<std::string> windows() const;
  [[nodiscard]] std::vector<std::string> closed_windows() const;
  // The state the tray was made with, when it was, and its first menu.
  [[nodiscard]] std::optional<HostState> tray_made_with() const;
  [[nodiscard]] std::vector<TrayMenuItem> tray_made_menu() const;
  // Each refresh's tooltip, in order.
  [[nodiscard]] std::vector<std::string> tray_tooltips() const;
  [[nodiscard]] std::vector<int> exits() const;
  [[nodiscard]] std::size_t posts() const;
  // Waits until that many posted tasks have run, in all.
  bool wait_posts(std::size_t count);
  // Waits (bounded: a broken run ends) until an exit was asked for.
  std::optional<int> wait_exit();
  // Waits until a refresh has set the tooltip.
  bool wait_tooltip(std::string_view text);
  // Waits until the test's condition holds, looking again at every tray
  // refresh and window.
  bool wait_for(const std::function<bool()>& done);
  // Runs on the exit's thread before the exit is recorded.
  void on_exit(std::function<void()> hook);
  // Runs on the posting thread before each posted task.
  void on_post(std::function<void()> hook);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::optional<std::string> tray_failure_;
  std::vector<std::string> windows_;
  std::vector<std::string> closed_;
  std::map<std::string, WindowFound, std::less<>> open_;
  bool fail_builds_ = false;
  std::optional<std::string> url_failure_;
  std::vector<std::string> window_calls_;
  std::vector<std::string> urls_;
  std::optional<HostState> tray_made_with_;
  std::vector<TrayMenuItem> tray_made_menu_;
  std::vector<std::string> tooltips_;
  bool fail_tray_steps_ = false;
  std::vector<std::string> tray_calls_;
  std::vector<TrayMenuItem> tray_menu_;
  std::vector<std::vector<TrayMenuItem>> tray_menus_;
  std::vector<int> exits_;
  std::size_t posts_ = 0;
  std::function<void()> on_exit_;
  std::function<void()> on_post_;
};

}  // namespace pavrel::app::testing
