// The page commands' bodies over the one shared App: each calls the App's
// own step, switch or window and answers null or the step's text.
#include "pavrel/app/app_command_bodies.hpp"

#include <utility>

#include "pavrel/app/account_steps.hpp"
#include "pavrel/app/app.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/app/help_topics.hpp"
#include "pavrel/app/join_prompt.hpp"
#include "pavrel/app/settings_switches.hpp"
#include "pavrel/app/status.hpp"
#include "pavrel/app/window_openers.hpp"

namespace pavrel::app {
namespace {

CommandAnswer done() { return ResultJson(nullptr); }

CommandAnswer done_or(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return done();
}

class AppCommandBodies final : public CommandBodies {
 public:
  explicit AppCommandBodies(std::shared_ptr<App> app) : app_(std::move(app)) {}

  CommandAnswer status() override { return status_snapshot(*app_).json(); }
  CommandAnswer picker_state() override { return build_picker_state(*app_).json(); }
  CommandAnswer choose_windows() override { return done(); }
  CommandAnswer show_help(std::optional<std::string> topic) override {
    show_help_window(*app_, std::move(topic));
    return done();
  }
  CommandAnswer account_step(std::string step, std::optional<std::string> value,
                             std::optional<bool> marketing) override {
    return done_or(run_account_step(*app_, step, std::move(value), marketing));
  }
  CommandAnswer set_sharing(bool on) override {
    app::set_sharing(*app_, on);
    return done();
  }
  CommandAnswer set_swap(bool on) override {
    app::set_swap(*app_, on);
    return done();
  }
  CommandAnswer set_allow_web(bool on) override {
    app::set_allow_web(*app_, on);
    return done();
  }
  CommandAnswer set_stay_awake(bool on) override {
    app::set_stay_awake(*app_, on);
    return done();
  }
  CommandAnswer set_start_at_sign_in(bool on) override { return done_or(app::set_start_at_sign_in(*app_, on)); }
  CommandAnswer open_window(std::string key, std::uint32_t window) override {
    open_computer_window(*app_, key, window);
    return done();
  }
  CommandAnswer join_request() override {
    auto prompt = join_prompt(app_->flow.get());
    if (!prompt) return done();
    return join_prompt_json(*prompt);
  }
  CommandAnswer close_join() override {
    close_join_window(*app_);
    return done();
  }
  CommandAnswer show_settings() override {
    show_settings_window(*app_);
    return done();
  }
  CommandAnswer open_privacy() override {
    auto shell = app_->shell->get();
    if (!shell) return done();
    return done_or(shell->open_url(kPrivacyUrl));
  }
  CommandAnswer quit_app() override {
    quit(*app_);
    return done();
  }

 private:
  std::shared_ptr<App> app_;
};

}  // namespace

std::shared_ptr<CommandBodies> make_app_command_bodies(std::shared_ptr<App> app) {
  return std::make_shared<AppCommandBodies>(std::move(app));
}

}  // namespace pavrel::app
