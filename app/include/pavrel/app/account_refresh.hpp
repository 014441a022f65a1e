#pragma once
// After every pass of the account flow the app brings its own state in line
// with the account: a changed account handle (sign-in, sign-out) restarts
// sharing and viewing; the account's computers are kept for the pages; the
// service is told where this computer can be reached; the links are updated;
// and a new request to join opens the join window once.

#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/viewing.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"

namespace pavrel::app {

struct App;

// "The account {} is on changed, so sharing started again."
std::string account_change_reason(std::string_view name);

// The other computers with at least one reach address, in list order.
std::vector<ComputerReach> computer_reaches(const std::vector<ListedComputer>& listed);

// Forgets ids whose request has gone, then notes the first request with a
// known code not yet opened: whether the join window opens now. The caller
// holds "opened".
bool note_new_join_requests(std::vector<std::string>& opened, const std::vector<JoinRequest>& requests);

// The viewing part of a refresh: asks the Viewing which listed computers
// to probe and probes them on a viewing refresh thread of the App; without
// any, hands the list to the Viewing at once. Nothing while signed out.
void refresh_viewing(App& app, const std::string& account_tag, const std::vector<ComputerReach>& reaches,
                     const std::vector<std::string>& own_addresses);

// Never fails towards the caller; blocks for the service calls.
void refresh(App& app);

}  // namespace pavrel::app
