#include "pavrel/app/account_refresh.hpp"

#include <algorithm>
#include <optional>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/app/status_notifier.hpp"
#include "pavrel/app/window_openers.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel::app {

std::string account_change_reason(std::string_view name) {
  return "The account " + std::string(name) + " is on changed, so sharing started again.";
}

std::vector<ComputerReach> computer_reaches(const std::vector<ListedComputer>& listed) {
  std::vector<ComputerReach> out;
  for (const auto& computer : listed) {
    if (computer.this_one || computer.reach.empty()) continue;
    // Links and the network's "key" name a computer by its Noise key.
    out.push_back(ComputerReach{key_text(computer.member.noise), computer.member.name, computer.reach});
  }
  return out;
}

bool note_new_join_requests(std::vector<std::string>& opened, const std::vector<JoinRequest>& requests) {
  std::erase_if(opened, [&](const std::string& id) {
    return std::none_of(requests.begin(), requests.end(), [&](const JoinRequest& r) { return r.id == id; });
  });
  for (const auto& request : requests) {
    if (!request.code) continue;
    if (std::find(opened.begin(), opened.end(), request.id) != opened.end()) continue;
    opened.push_back(request.id);
    return true;
  }
  return false;
}

void refresh_viewing(App& app, const std::string& account_tag, const std::vector<ComputerReach>& reaches,
                     const std::vector<std::string>& own_addresses) {
  std::vector<std::string> keys;
  for (const auto& r : reaches) keys.push_back(r.key);
  std::vector<ProbeJob> jobs;
  {
    auto viewing = app.viewing.lock();
    if (!viewing->has_value()) return;
    jobs = (*viewing)->rebuild_links(reaches, own_addresses);
    if (jobs.empty()) (*viewing)->refresh(account_tag, keys, {});
  }
  // Probes wait up to their time-out: on a thread of their own, never
  // under a lock or on the worker.
  if (!jobs.empty()) {
    // The program's own refresh of its account: without a thread for it
    // nothing is probed, and the next refresh tries again.
    (void)app.viewing_refreshes.try_start(
        [&app, jobs = std::move(jobs), tag = account_tag, keys = std::move(keys), probing = app.probing]() mutable {
          refresh_viewing_thread_main(std::move(jobs), std::move(tag), std::move(keys), std::move(probing), app);
        });
  }
}

void refresh(App& app) {
  if (!app.flow) return;
  const AccountStage stage = app.flow->stage();
  std::shared_ptr<AccountHandle> fresh;
  if (const auto* on = stage.get_if<AccountStage::OnAccount>()) fresh = on->handle;
  bool changed = false;
  {
    // The same account is the same object, not an equal one: only the one
    // refresh that replaces it sees the change.
    auto held = app.account_handle.lock();
    changed = *held != fresh;
    *held = fresh;
  }
  if (changed) {
    app.log->write(app.account() ? "On the account" : "Signed out of the account");
    restart_sharing(app, account_change_reason(app.name));
    start_viewing(app);
  }

  std::vector<ListedComputer> listed = app.flow->list_computers();
  if (auto account = app.account()) {
    const std::optional<std::uint16_t> port = app.host_status->with([](HostStatus& s) -> std::optional<std::uint16_t> {
      if (const auto* on = s.state.get_if<HostState::On>()) return on->port;
      return std::nullopt;
    });
    const std::vector<ComputerReach> reaches = computer_reaches(listed);
    std::vector<std::string> own;
    if (port || !reaches.empty()) own = app.sharing_parts.reachable_addresses();
    if (auto reported = app.flow->report_reach(port, port ? own : std::vector<std::string>{}); !reported) {
      app.log->write("Couldn't say where this computer can be reached: " + reported.error().text());
    }
    refresh_viewing(app, account->account_tag(), reaches, own);
  }
  *app.listed.lock() = std::move(listed);
  bool open_join = false;
  {
    auto opened = app.opened.lock();
    open_join = note_new_join_requests(*opened, app.flow->join_requests());
  }
  if (auto shell = app.shell->get()) {
    shell->post([shell, status = app.host_status, flow = app.flow, open_join] {
      refresh_tray_on_main_thread(*shell, *status, flow.get());
      if (open_join) open_app_window(*shell, kJoinWindow);
    });
  }
}

}  // namespace pavrel::app
