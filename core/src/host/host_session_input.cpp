// The viewer's keyboard and pointer on a shared window: each input message
// is injected through the platform, and what it holds down is kept per
// stream so that the stream's end lets go of it.

#include <utility>

#include "pavrel/core/host/host_session.hpp"

namespace pavrel {

void HostSession::input(const ControlMessage::Input& message) {
  if (check_lock()) return;
  auto found = streams_.find(message.streamID);
  if (found == streams_.end()) return;
  last_input_ = options_.clock->now();
  HostStream& stream = found->second;
  const auto refusal = deliver_input(stream.held, message.event, swap_, [&](const InputEvent& event) {
    return backend_->inject_input(stream.window, event);
  });
  if (!refusal) return;
  emit(HostActivity::InputRefused{message.streamID, *refusal});
  send(ControlMessage::InputRefused{message.streamID, *refusal});
}

void HostSession::release_held_input(HostStream& stream) {
  // Refusals change nothing here: the stream is going, and each event is
  // tried once.
  for (const auto& event : release_held_events(stream.held)) (void)backend_->inject_input(stream.window, event);
}

}  // namespace pavrel
