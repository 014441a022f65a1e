#pragma once
// The content of the app's "host" lock: what the last start of sharing made
// (listeners, advertisement, server and, when the web is allowed, the relay
// client) and the one stop every start and the quit go through, which tells
// the host's viewers why. What decides a start is app_sharing's.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/app/app_parts.hpp"
#include "pavrel/app/host_status.hpp"
#include "pavrel/app/log.hpp"
#include "pavrel/app/status_notifier.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/relay/relay_client.hpp"

namespace pavrel::app {

// What one start made; it lives until the next stop.
struct RunningHost {
  HostServer server;
  std::optional<RelayClient> relay;
  std::unique_ptr<Advertised> advertisement;
};

struct HostSlot {
  std::string name;
  std::string machine_id;
  std::optional<RunningHost> running;
  std::shared_ptr<SharedHostStatus> host_status;
  StatusNotifier notifier;
  std::shared_ptr<Log> log;
  // Built at the first start and kept for every later one.
  std::shared_ptr<PlatformBackend> backend;
  // Where a stopped relay client goes to be dropped: its drop waits for a
  // ticket request to the account service, which nothing under "host" may
  // wait for. The App's own thread drops it.
  std::shared_ptr<Sender<RelayClient>> relay_drops;

  // Stops what runs, telling its viewers the reason, then sets the state and
  // notifies (also when nothing ran). Only a running host's stop is logged.
  void stop(const std::string& reason, HostState next);
};

// "Pavrel quit on {}, so sharing was turned off."
std::string quit_notice(std::string_view name);

// The host's report: its log line, the status, and a tray refresh when the
// status says so. Takes only "log" and "status".
void report_host_activity(Log& log, SharedHostStatus& status, const StatusNotifier& notifier,
                          const HostActivity& activity);

}  // namespace pavrel::app
