#pragma once
// On the account: one round with the service (the log page, the two
// endings, the pending reset, answering other computers' requests and
// adding those the user allowed), and the steps "allow" and "refuse" on a
// request.

#include <string_view>

#include "flow_turn.hpp"

namespace pavrel {

ServiceResult<void> sync_with_service(FlowTurn& turn, std::string_view token, AccountHandle& handle);
ServiceResult<void> allow_request(FlowTurn& turn, std::string_view id);
ServiceResult<void> refuse_request(FlowTurn& turn, std::string_view id);

}  // namespace pavrel
