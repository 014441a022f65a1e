#include "pavrel/testing/app/fake_shell.hpp"

#include <algorithm>

#include "pavrel/app/tray.hpp"

namespace pavrel::app::testing {

namespace {
// Long enough never to pass in a working run.
constexpr std::chrono::seconds kPatience{60};
}  // namespace

bool FakeShell::post(std::function<void()> task) {
  std::function<void()> hook;
  {
    std::lock_guard held(mutex_);
    if (ended_) return false;
    hook = on_post_;
  }
  if (hook) hook();
  task();
  {
    std::lock_guard held(mutex_);
    ++posts_;
  }
  changed_.notify_all();
  return true;
}

void FakeShell::exit(int code) {
  std::function<void()> hook;
  {
    std::lock_guard held(mutex_);
    hook = on_exit_;
  }
  if (hook) hook();
  {
    std::lock_guard held(mutex_);
    exits_.push_back(code);
    ended_ = true;
  }
  changed_.notify_all();
}

std::expected<void, std::string> FakeShell::create_tray(const HostStatus& snapshot,
                                                       const std::vector<JoinRequest>& requests) {
  std::lock_guard held(mutex_);
  if (tray_failure_) return std::unexpected(*tray_failure_);
  tray_made_with_ = snapshot.state;
  tray_made_menu_ = app::tray_menu(snapshot, requests);
  return {};
}

WindowFound FakeShell::find_window(std::string_view label) {
  std::lock_guard held(mutex_);
  const auto found = open_.find(label);
  return found == open_.end() ? WindowFound::none : found->second;
}

bool FakeShell::restore_window(std::string_view label) {
  std::lock_guard held(mutex_);
  window_calls_.push_back("restore " + std::string(label));
  const auto found = open_.find(label);
  if (found == open_.end()) return false;
  found->second = WindowFound::shown;
  return true;
}

bool FakeShell::focus_window(std::string_view label) {
  std::lock_guard held(mutex_);
  window_calls_.push_back("focus " + std::string(label));
  return open_.contains(label);
}

bool FakeShell::build_window(const WindowSpec& spec, std::string_view page) {
  {
    std::lock_guard held(mutex_);
    if (fail_builds_ || open_.contains(spec.label)) return false;
    window_calls_.push_back("build " + std::string(spec.label) + " " + std::string(page));
    windows_.emplace_back(spec.label);
    open_.emplace(std::string(spec.label), WindowFound::shown);
  }
  changed_.notify_all();
  return true;
}

bool FakeShell::send_event(std::string_view label, std::string_view event_text) {
  std::lock_guard held(mutex_);
  if (!open_.contains(label)) return false;
  window_calls_.push_back("event " + std::string(label) + " " + std::string(event_text));
  return true;
}

std::expected<void, std::string> FakeShell::open_url(std::string_view address) {
  std::lock_guard held(mutex_);
  urls_.emplace_back(address);
  if (url_failure_) return std::unexpected(*url_failure_);
  return {};
}

void FakeShell::minimise(std::string_view label) {
  std::lock_guard held(mutex_);
  if (auto found = open_.find(label); found != open_.end()) found->second = WindowFound::minimised;
}

void FakeShell::fail_builds(bool fail) {
  std::lock_guard held(mutex_);
  fail_builds_ = fail;
}

void FakeShell::fail_open_url(std::optional<std::string> text) {
  std::lock_guard held(mutex_);
  url_failure_ = std::move(text);
}

std::vector<std::string> FakeShell::window_calls() const {
  std::lock_guard held(mutex_);
  return window_calls_;
}

std::vector<std::string> FakeShell::opened_urls() const {
  std::lock_guard held(mutex_);
  return urls_;
}

void FakeShell::end_loop() {
  std::lock_guard held(mutex_);
  ended_ = true;
}

void FakeShell::fail_tray(std::string text) {
  std::lock_guard held(mutex_);
  tray_failure_ = std::move(text);
}

std::vector<std::string> FakeShell::windows() const {
  std::lock_guard held(mutex_);
  return windows_;
}

std::optional<HostState> FakeShell::tray_made_with() const {
  std::lock_guard held(mutex_);
  return tray_made_with_;
}

std::vector<TrayMenuItem> FakeShell::tray_made_menu() const {
  std::lock_guard held(mutex_);
  return tray_made_menu_;
}

std::vector<std::string> FakeShell::tray_tooltips() const {
  std::lock_guard held(mutex_);
  return tooltips_;
}

std::vector<int> FakeShell::exits() const {
  std::lock_guard held(mutex_);
  return exits_;
}

std::size_t FakeShell::posts() const {
  std::lock_guard held(mutex_);
  return posts_;
}

std::optional<int> FakeShell::wait_exit() {
  std::unique_lock held(mutex_);
  if (!changed_.wait_for(held, kPatience, [&] { return !exits_.empty(); })) return std::nullopt;
  return exits_.front();
}

bool FakeShell::wait_posts(std::size_t count) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kPatience, [&] { return posts_ >= count; });
}

bool FakeShell::wait_tooltip(std::string_view text) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kPatience, [&] { return std::ranges::find(tooltips_, text) != tooltips_.end(); });
}

bool FakeShell::wait_for(const std::function<bool()>& done) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kPatience, done);
}

void FakeShell::on_post(std::function<void()> hook) {
  std::lock_guard held(mutex_);
  on_post_ = std::move(hook);
}

void FakeShell::on_exit(std::function<void()> hook) {
  std::lock_guard held(mutex_);
  on_exit_ = std::move(hook);
}

}  // namespace pavrel::app::testing

namespace pavrel::app::testing {

void FakeShell::close_window(std::string_view label) {
  std::lock_guard held(mutex_);
  closed_.emplace_back(label);
  if (auto found = open_.find(label); found != open_.end()) {
    window_calls_.push_back("close " + std::string(label));
    open_.erase(found);
  }
}

std::vector<std::string> FakeShell::closed_windows() const {
  std::lock_guard held(mutex_);
  return closed_;
}

}  // namespace pavrel::app::testing

namespace pavrel::app::testing {

bool FakeShell::has_tray() {
  std::lock_guard held(mutex_);
  return tray_made_with_.has_value();
}

bool FakeShell::set_tray_image(std::span<const std::uint8_t> png) {
  std::string which = "?";
  for (TrayIconState state = 0; state < 3; ++state) {
    if (std::ranges::equal(png, tray_image_png(state))) which = std::to_string(state);
  }
  std::lock_guard held(mutex_);
  tray_calls_.push_back("image " + which);
  return !fail_tray_steps_;
}

bool FakeShell::set_tray_tooltip(std::string_view text) {
  bool set = false;
  {
    std::lock_guard held(mutex_);
    tray_calls_.push_back("tooltip " + std::string(text));
    set = !fail_tray_steps_;
    if (set) tooltips_.emplace_back(text);
  }
  changed_.notify_all();
  return set;
}

bool FakeShell::set_tray_menu(const std::vector<TrayMenuItem>& items) {
  std::lock_guard held(mutex_);
  tray_calls_.emplace_back("menu");
  if (fail_tray_steps_) return false;
  tray_menu_ = items;
  tray_menus_.push_back(items);
  return true;
}

std::vector<std::string> FakeShell::tray_calls() const {
  std::lock_guard held(mutex_);
  return tray_calls_;
}

std::vector<TrayMenuItem> FakeShell::tray_menu() const {
  std::lock_guard held(mutex_);
  return tray_menu_;
}

std::vector<std::vector<TrayMenuItem>> FakeShell::tray_menus() const {
  std::lock_guard held(mutex_);
  return tray_menus_;
}

void FakeShell::fail_tray_steps(bool fail) {
  std::lock_guard held(mutex_);
  fail_tray_steps_ = fail;
}

}  // namespace pavrel::app::testing
