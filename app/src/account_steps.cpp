#include "pavrel/app/account_steps.hpp"

#include <utility>
#include <vector>

#include "pavrel/app/account_refresh.hpp"
#include "pavrel/app/app.hpp"
#include "pavrel/app/window_openers.hpp"
#include "pavrel/core/account/flow/strip_whitespace.hpp"

namespace pavrel::app {

std::expected<Key32, std::string> find_listed_computer(App& app, std::string_view value) {
  std::vector<Key32> keys;
  if (app.flow) {
    const AccountStage stage = app.flow->stage();
    if (const auto* waiting = stage.get_if<AccountStage::Waiting>()) {
      for (const auto& answer : waiting->answers) keys.push_back(answer.responder.sign);
    }
  }
  app.listed.with([&](std::vector<ListedComputer>& listed) {
    for (const auto& computer : listed) keys.push_back(computer.member.sign);
  });
  // Compared as texts, never decoded: a value that is no key finds nothing.
  for (const auto& key : keys) {
    if (key_text(key) == value) return key;
  }
  return std::unexpected(std::string(kNotListedText));
}

std::expected<void, std::string> run_account_step(App& app, std::string_view step, std::optional<std::string> value,
                                                  std::optional<bool> marketing) {
  if (!app.flow) return std::unexpected(std::string(kNoDeviceKeyText));
  AccountFlow& flow = *app.flow;
  const std::string given = std::move(value).value_or("");
  const bool chosen = marketing.value_or(false);

  ServiceResult<void> result;
  std::optional<std::string> unknown;
  if (step == "send-code") {
    result = flow.send_code(trim_whitespace(given), chosen);
  } else if (step == "code") {
    result = flow.enter_code(given);
  } else if (step == "allow" || step == "refuse") {
    result = step == "allow" ? flow.allow(given) : flow.refuse(given);
    if (result) close_join_window(app);
  } else if (step == "cancel") {
    result = flow.cancel();
  } else if (step == "remove" || step == "confirm") {
    auto key = find_listed_computer(app, given);
    if (!key) return std::unexpected(key.error());
    result = step == "remove" ? flow.remove_computer(*key) : flow.confirm(*key);
  } else if (step == "sign-out") {
    result = flow.sign_out();
  } else if (step == "start-again") {
    result = flow.start_again();
  } else if (step == "cancel-reset") {
    result = flow.cancel_reset();
  } else {
    unknown = "No such step: " + std::string(step);
  }

  refresh(app);
  app.wake();
  if (unknown) return std::unexpected(*unknown);
  if (!result) return std::unexpected(result.error().text());
  return {};
}

}  // namespace pavrel::app
