#include "pavrel/app/host_slot.hpp"

#include <utility>

namespace pavrel::app {

void HostSlot::stop(const std::string& reason, HostState next) {
  std::optional<RunningHost> was = std::exchange(running, std::nullopt);
  if (was) {
    // A refused hand-over (the App has closed) drops the client here.
    if (was->relay && relay_drops) relay_drops->send(std::move(*was->relay));
    if (was->advertisement) was->advertisement->withdraw();
    std::move(was->server).shut_down(reason);
    log->write("Stopped sharing: " + reason);
  }
  host_status->with([&](HostStatus& status) { status.set_state(std::move(next)); });
  notifier();
}

std::string quit_notice(std::string_view name) {
  return "Pavrel quit on " + std::string(name) + ", so sharing was turned off.";
}

void report_host_activity(Log& log, SharedHostStatus& status, const StatusNotifier& notifier,
                          const HostActivity& activity) {
  if (auto line = activity.text()) log.write(*line);
  const bool changed = status.with([&](HostStatus& s) { return s.apply(activity); });
  if (changed) notifier();
}

}  // namespace pavrel::app
