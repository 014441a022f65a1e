// The tray refresh posted to the main thread and what it does there.
#include "pavrel/app/status_notifier.hpp"

#include <utility>
#include <vector>

#include "pavrel/app/tray.hpp"

namespace pavrel::app {

void StatusNotifier::operator()() const {
  auto shell = cell_->get();
  if (!shell) return;
  shell->post([shell, status = status_, flow = flow_] { refresh_tray_on_main_thread(*shell, *status, flow.get()); });
}

void refresh_tray_on_main_thread(Shell& shell, SharedHostStatus& status, AccountFlow* flow) {
  const HostStatus snapshot = status.with([](HostStatus& s) { return s; });
  const std::vector<JoinRequest> requests = flow != nullptr ? flow->join_requests() : std::vector<JoinRequest>{};
  refresh_tray(shell, shell.tray_icon(), snapshot, requests);
}

}  // namespace pavrel::app
