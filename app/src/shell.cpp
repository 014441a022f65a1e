#include "pavrel/app/shell.hpp"

namespace pavrel::app {

void ShellCell::fill(const std::shared_ptr<Shell>& shell) {
  std::shared_ptr<Shell> empty;
  shell_.compare_exchange_strong(empty, shell);
}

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
