#pragma once
// What the join page shows for another computer's request to join: its
// id, the line with the newcomer's name and the code to check, and the two
// answers. Only a request whose code is already shown is offered.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/page_call.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"

namespace pavrel::app {

struct JoinPrompt {
  std::string id;
  std::string line;
  std::string allow = "Allow";
  std::string refuse = "Don't allow";
  bool operator==(const JoinPrompt&) const = default;
};

// The name kept apart from the text around it when it holds a directional
// formatting character, so that it cannot turn the code shown after it
// around; a plain name is unchanged.
std::string isolated_name(std::string_view name);

JoinPrompt make_join_prompt(const JoinRequest& request);
// {"id", "line", "allow", "refuse"}, in that order.
ResultJson join_prompt_json(const JoinPrompt& prompt);
// The first request, in the flow's order, whose code is shown.
std::optional<JoinPrompt> first_shown_prompt(const std::vector<JoinRequest>& requests);
// The same over the app's account flow; none without one.
std::optional<JoinPrompt> join_prompt(AccountFlow* flow);

}  // namespace pavrel::app
