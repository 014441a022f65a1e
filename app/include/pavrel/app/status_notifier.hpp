#pragma once
// The tray kept in step with the host's status: a refresh posted to the
// main thread through the ShellCell, from any thread.

#include <memory>
#include <utility>

#include "pavrel/app/host_status.hpp"
#include "pavrel/app/shell.hpp"
#include "pavrel/app/shell_cell.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"

namespace pavrel::app {

// Posts a tray refresh (a copy of the status taken on the main thread); does
// nothing before the cell is filled, and a failed post is dropped.
class StatusNotifier {
 public:
  // The flow, when there is one, gives the menu its request to join.
  StatusNotifier(std::shared_ptr<ShellCell> cell, std::shared_ptr<SharedHostStatus> status,
                 std::shared_ptr<AccountFlow> flow = nullptr)
      : cell_(std::move(cell)), status_(std::move(status)), flow_(std::move(flow)) {}
  void operator()() const;

 private:
  std::shared_ptr<ShellCell> cell_;
  std::shared_ptr<SharedHostStatus> status_;
  std::shared_ptr<AccountFlow> flow_;
};

// On the main thread: a copy of the status under "status", then the tray
// with the flow's requests to join (none without a flow).
void refresh_tray_on_main_thread(Shell& shell, SharedHostStatus& status, AccountFlow* flow = nullptr);

}  // namespace pavrel::app
