#include "pavrel/core/host/session_links.hpp"

#include <utility>

namespace pavrel {

void SessionLinks::send(const ControlMessage& message) const {
  const auto stream = message.stream_id();
  send_control(writer, message, stream && streams.contains(*stream) ? *stream : kAboutNoStream);
}

void SessionLinks::emit(HostActivity activity) const {
  if (!options.activity) return;
  if (auto passed = activity_gate.pass(std::move(activity), options.clock->now())) options.activity(std::move(*passed));
}

}  // namespace pavrel
