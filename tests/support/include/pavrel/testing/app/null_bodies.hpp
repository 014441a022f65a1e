#pragma once
// Command bodies for the tests of what carries page calls (the dispatcher,
// the page bridge, the web-view host): every body answers null unless a test
// overrides it, and the answers a page would get are kept in order.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/app/command_dispatcher.hpp"

namespace pavrel::app::testing {

class NullBodies : public CommandBodies {
 public:
  CommandAnswer status() override { return ResultJson(nullptr); }
  CommandAnswer picker_state() override { return ResultJson(nullptr); }
  CommandAnswer choose_windows() override { return ResultJson(nullptr); }
  CommandAnswer show_help(std::optional<std::string>) override { return ResultJson(nullptr); }
  CommandAnswer account_step(std::string, std::optional<std::string>, std::optional<bool>) override {
    return ResultJson(nullptr);
  }
  CommandAnswer set_sharing(bool) override { return ResultJson(nullptr); }
  CommandAnswer set_swap(bool) override { return ResultJson(nullptr); }
  CommandAnswer set_allow_web(bool) override { return ResultJson(nullptr); }
  CommandAnswer set_stay_awake(bool) override { return ResultJson(nullptr); }
  CommandAnswer set_start_at_sign_in(bool) override { return ResultJson(nullptr); }
  CommandAnswer open_window(std::string, std::uint32_t) override { return ResultJson(nullptr); }
  CommandAnswer join_request() override { return ResultJson(nullptr); }
  CommandAnswer close_join() override { return ResultJson(nullptr); }
  CommandAnswer show_settings() override { return ResultJson(nullptr); }
  CommandAnswer open_privacy() override { return ResultJson(nullptr); }
  CommandAnswer quit_app() override { return ResultJson(nullptr); }
};

// The answers' texts, in the order they were sent, from whichever thread.
struct PageAnswers {
  std::mutex mutex;
  std::vector<std::string> texts;
  PageAnswer sink() {
    return [this](std::string text) {
      std::lock_guard lock(mutex);
      texts.push_back(std::move(text));
    };
  }
};

}  // namespace pavrel::app::testing
