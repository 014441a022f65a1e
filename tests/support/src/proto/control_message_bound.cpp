#include "pavrel/testing/control_message_bound.hpp"

#include "pavrel/proto/control_message.hpp"

namespace pavrel::testing {

ControlMessageBound::ControlMessageBound(std::size_t bytes) { set_control_message_hold_limit(bytes); }

ControlMessageBound::~ControlMessageBound() { set_control_message_hold_limit(kControlMessageHoldLimit); }

}  // namespace pavrel::testing
