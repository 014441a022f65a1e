#include "pavrel/core/host/session_links.hpp"

#include <optional>
#include <utility>
#include <variant>

namespace pavrel {
namespace {

// The stream a message names, when its kind names one.
std::optional<std::uint32_t> stream_named(const ControlMessage& message) {
  return std::visit(
      [](const auto& m) -> std::optional<std::uint32_t> {
        if constexpr (requires { m.streamID; }) {
          return m.streamID;
        } else {
          return std::nullopt;
        }
      },
      message.value());
}

}  // namespace

void SessionLinks::send(const ControlMessage& message) const {
  const auto stream = stream_named(message);
  send_control(writer, message, stream && streams.contains(*stream) ? *stream : kAboutNoStream);
}

void SessionLinks::emit(HostActivity activity) const {
  if (!options.activity) return;
  if (auto passed = activity_gate.pass(std::move(activity), options.clock->now())) options.activity(std::move(*passed));
}

}  // namespace pavrel
