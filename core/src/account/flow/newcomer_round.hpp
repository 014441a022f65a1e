#pragma once
// The newcomer's side of joining, while a request of its own waits: one
// round of the exchange with every member that answers, and the step
// "confirm" for the code a responder shows.

#include <string_view>

#include "flow_turn.hpp"

namespace pavrel {

ServiceResult<void> advance_join(FlowTurn& turn, std::string_view token);
ServiceResult<void> confirm_responder(FlowTurn& turn, const Key32& responder);

}  // namespace pavrel
