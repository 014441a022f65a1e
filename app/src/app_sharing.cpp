// Sharing on and off for the whole App: the settings and the account decide
// what the host slot runs; the quit stops it and ends the program.
#include "pavrel/app/app_sharing.hpp"

#include <memory>
#include <string>
#include <utility>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/app/flow_ticket_source.hpp"
#include "pavrel/app/host_slot.hpp"
#include "pavrel/app/stay_awake.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel::app {

namespace {

struct Choice {
  bool sharing = false;
  bool swap = false;
  bool allow_web = false;
};

HostActivityCallback activity_callback(const HostSlot& slot) {
  return [log = slot.log, status = slot.host_status, notifier = slot.notifier](HostActivity activity) {
    report_host_activity(*log, *status, notifier, activity);
  };
}

}  // namespace

void start_sharing(App& app, const std::string& reason) {
  auto slot = app.host.lock();
  const Choice choice = app.settings.with([](Settings& s) {
    return Choice{s.sharing, s.swap_command_and_control, s.allow_web};
  });
  const std::shared_ptr<AccountHandle> account = app.account();
  if (!account) {
    slot->stop(reason, HostState::SignedOut{});
  } else if (!choice.sharing) {
    slot->stop(reason, HostState::Off{});
  } else {
    std::shared_ptr<WebTicketSource> tickets;
    if (app.flow && choice.allow_web) tickets = std::make_shared<FlowTicketSource>(app.flow);
    slot->stop(reason, HostState::Off{});
    const SharingParts& parts = app.sharing_parts;
    if (!slot->backend) slot->backend = parts.make_backend(slot->name, slot->machine_id);

    HostState next = HostState::Off{};
    auto listeners = bind_host_listener(parts.first_port);
    if (!listeners) {
      next = HostState::Failed{"Pavrel couldn't listen for connections: " + listeners.error().message()};
    } else if (tickets) {
      auto with_web = std::move(*listeners).add_web_listener();
      if (!with_web) {
        next = HostState::Failed{"Pavrel couldn't listen for the web: " + with_web.error().message()};
      }
      listeners = std::move(with_web);
    }
    if (const auto* failed = next.get_if<HostState::Failed>()) {
      slot->log->write("Can't share: " + failed->message);
    } else {
      const std::uint16_t port = listeners->port();
      const auto web = listeners->web_address();
      std::unique_ptr<Advertised> advertisement;
      // The log is held weakly: the system may call long after sharing
      // stopped, or never let go of the call.
      auto refused_later = [weak = std::weak_ptr<Log>(slot->log)](const std::string& reason) {
        if (auto log = weak.lock()) log->write("Not advertised on the network: " + reason);
      };
      auto advertised = parts.advertise(slot->name, port, account->account_tag(),
                                        key_text(account->identity().noise_public_key()), slot->machine_id,
                                        std::move(refused_later));
      if (advertised) {
        advertisement = std::move(*advertised);
      } else {
        slot->log->write("Not advertised on the network: " + advertised.error());
      }
      HostOptions options;
      options.activity = activity_callback(*slot);
      options.swap_command_and_control = choice.swap;
      options.allow_web = app.flow && choice.allow_web;
      HostServer server = start_host_server(std::move(*listeners), account, slot->backend, std::move(options));
      slot->log->write("Sharing " + slot->name + " on port " + std::to_string(port));
      std::optional<RelayClient> relay;
      if (tickets && web) {
        slot->log->write("Allowing the web: waiting at the relay");
        relay = start_relay_client(tickets, *web, parts.relay_options);
      }
      slot->running = RunningHost{std::move(server), std::move(relay), std::move(advertisement)};
      next = HostState::On{slot->name, port};
    }
    app.host_status->with([&](HostStatus& status) { status.set_state(std::move(next)); });
    slot->notifier();
  }
  if (app.flow) app.flow->set_web(choice.sharing && choice.allow_web);
  apply_stay_awake(app);
  app.wake();
}

void restart_sharing(App& app, std::string reason) { app.queue_sharing(std::move(reason)); }

void quit_thread_main(App& app) {
  const std::string notice = quit_notice(app.name);
  {
    auto slot = app.host.lock();
    slot->stop(notice, HostState::Off{});
  }
  // Every portal closes, its threads joined, before the program ends.
  stop_viewing(app);
  // The exit is asked for once "host" is free again.
  if (auto shell = app.shell->get()) shell->exit(0);
}

void quit(App& app) {
  // The App owns the quit thread and joins it, so a plain reference lasts.
  app.start_quit([&app] { quit_thread_main(app); });
}

}  // namespace pavrel::app
