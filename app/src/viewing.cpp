#include "pavrel/app/viewing.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/reachable_addresses.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel::app {
namespace {

constexpr std::string_view kKeyPrefix = "key:";
constexpr std::string_view kIdPrefix = "id:";

bool is_working(const LinkStatus& status) { return !status.is<LinkStatus::Failed>(); }

bool due(const std::optional<Clock::Instant>& last, Clock::Instant now, std::chrono::seconds every) {
  return !last || now - *last >= every;
}

}  // namespace

TransferLogger make_transfer_logger(std::shared_ptr<Log> log) {
  return std::make_shared<std::function<void(const HostActivity&)>>([log](const HostActivity& activity) {
    if (auto line = activity.text(); line && log) log->write(*line);
  });
}

std::vector<ProbeJob> probe_jobs(const std::vector<ComputerReach>& listed,
                                 const std::vector<win::DiscoveredHost>& discovered,
                                 const std::function<std::optional<LinkStatus>(const std::string&)>& link_status,
                                 ComputerAddressMap& addresses, const std::vector<std::string>& own_addresses) {
  std::vector<ProbeJob> jobs;
  for (const auto& computer : listed) {
    std::optional<LinkStatus> status = link_status(std::string(kKeyPrefix) + computer.key);
    if (!status) {
      // Only the first host that announces this key is looked at.
      auto host = std::find_if(discovered.begin(), discovered.end(),
                               [&](const win::DiscoveredHost& d) { return d.key == computer.key; });
      if (host != discovered.end()) status = link_status(std::string(kIdPrefix) + host->id);
    }
    if (status && is_working(*status)) continue;
    jobs.push_back({computer.key, computer.name,
                    merge_computer_addresses(addresses, computer.key, computer.reach, own_addresses)});
  }
  return jobs;
}

std::map<std::string, Address> link_targets(const std::vector<win::DiscoveredHost>& discovered,
                                            const std::map<std::string, ReachedComputer>& reached) {
  std::map<std::string, Address> targets;
  for (const auto& host : discovered) targets[std::string(kIdPrefix) + host.id] = {host.host, host.port};
  for (const auto& [key, computer] : reached) {
    const bool announced = std::any_of(discovered.begin(), discovered.end(),
                                       [&](const win::DiscoveredHost& d) { return d.key == key; });
    if (!announced) targets[std::string(kKeyPrefix) + key] = computer.address;
  }
  return targets;
}

struct ViewingMaps {
  std::map<std::string, std::shared_ptr<ViewerLink>> links;
  std::map<std::string, ReachedComputer> reached;
  ComputerAddressMap addresses;
  std::optional<Clock::Instant> last_list_request;
  std::optional<Clock::Instant> last_resolve;
  std::vector<std::shared_ptr<ViewerLink>> retired;
};

struct Viewing::State {
  explicit State(ViewingParts p) : parts(std::move(p)) {}
  ViewingParts parts;
  PeerOptions peer_options;
  std::unique_ptr<ViewingDiscovery> discovery;
  std::unique_ptr<ViewingPortals> portals;
  // The system's words while the portals have no thread.
  std::optional<std::string> portals_refused;
  std::shared_ptr<AccountHandle> account;
  TransferLogger transfer_logger;
  Guarded<ViewingMaps> maps{"viewing"};

  std::vector<win::DiscoveredHost> discovered() const {
    return discovery ? discovery->list_hosts() : std::vector<win::DiscoveredHost>{};
  }

  // Viewing is the user's: portals the system has no thread for are told
  // in the picker and tried again as a window is opened.
  void start_portals() {
    auto started = parts.start_portals();
    if (started) {
      portals = std::move(*started);
      portals_refused.reset();
    } else {
      portals_refused = std::move(started.error());
    }
  }
};

Viewing::Viewing(std::shared_ptr<AccountHandle> account, PeerOptions options, std::shared_ptr<Log> log,
                 ViewingParts parts)
    : state_(std::make_unique<State>(std::move(parts))) {
  state_->peer_options = std::move(options);
  state_->account = std::move(account);
  if (state_->account) {
    state_->discovery = state_->parts.start_discovery(state_->account->account_tag(), state_->peer_options.id);
  }
  state_->transfer_logger = make_transfer_logger(std::move(log));
  state_->start_portals();
}

Viewing::Viewing(Viewing&&) noexcept = default;
Viewing& Viewing::operator=(Viewing&&) noexcept = default;

Viewing::~Viewing() {
  if (!state_) return;
  state_->account.reset();
  state_->transfer_logger.reset();
  state_->discovery.reset();
  // Its portals go before its links: each closes on its link as it goes.
  state_->portals.reset();
  std::map<std::string, std::shared_ptr<ViewerLink>> links;
  {
    auto maps = state_->maps.lock();
    links = std::move(maps->links);
    for (auto& [key, link] : links) link->stop();
  }
  // Released here, after the lock: the last reference joins the link's thread.
  links.clear();
}

const std::shared_ptr<AccountHandle>& Viewing::account() const { return state_->account; }

std::vector<ProbeJob> Viewing::rebuild_links(const std::vector<ComputerReach>& listed,
                                             const std::vector<std::string>& own_addresses) {
  const auto discovered = state_->discovered();
  auto maps = state_->maps.lock();
  auto status_of = [&](const std::string& key) -> std::optional<LinkStatus> {
    auto found = maps->links.find(key);
    if (found == maps->links.end()) return std::nullopt;
    return found->second->status();
  };
  return probe_jobs(listed, discovered, status_of, maps->addresses, own_addresses);
}

void Viewing::refresh(const std::string& account_tag, const std::vector<std::string>& listed_keys,
                      std::vector<ProbeResult> results) {
  if (!state_->account || state_->account->account_tag() != account_tag) return;
  auto maps = state_->maps.lock();
  std::erase_if(maps->reached, [&](const auto& entry) {
    return std::find(listed_keys.begin(), listed_keys.end(), entry.first) == listed_keys.end();
  });
  for (auto& result : results) {
    maps->reached[result.key] = ReachedComputer{std::move(result.name), std::move(result.found)};
  }
}

void Viewing::update_links() {
  auto& state = *state_;
  auto maps = state.maps.lock();
  const auto now = state.parts.clock->now();
  for (const auto& [key, link] : maps->links) {
    if (!key.starts_with(kIdPrefix) || !link->status().is<LinkStatus::Failed>()) continue;
    if (due(maps->last_resolve, now, kResolveEvery)) {
      if (state.discovery) state.discovery->resolve_again();
      maps->last_resolve = now;
    }
    break;
  }

  std::vector<std::string> wrong;
  for (const auto& [key, link] : maps->links) {
    if (!key.starts_with(kKeyPrefix)) continue;
    const std::string computer = key.substr(kKeyPrefix.size());
    // The key alone: a snapshot would copy every thumbnail of the link.
    const auto host_key = link->dial_info().host_key;
    if (host_key && key_text(*host_key) != computer) wrong.push_back(computer);
  }
  for (const auto& computer : wrong) {
    auto found = maps->links.find(std::string(kKeyPrefix) + computer);
    found->second->stop();
    maps->retired.push_back(std::move(found->second));
    maps->links.erase(found);
    if (auto reached = maps->reached.find(computer); reached != maps->reached.end()) {
      push_computer_address(maps->addresses, computer, reached->second.address);
      maps->reached.erase(reached);
    }
  }

  const auto targets = link_targets(state.discovered(), maps->reached);
  for (auto it = maps->links.begin(); it != maps->links.end();) {
    if (targets.contains(it->first) || !it->second->open_window_ids().empty()) {
      ++it;
      continue;
    }
    it->second->stop();
    maps->retired.push_back(std::move(it->second));
    it = maps->links.erase(it);
  }
  for (const auto& [key, address] : targets) {
    if (auto found = maps->links.find(key); found != maps->links.end()) {
      if (found->second->started()) {
        found->second->set_address(address);
        continue;
      }
      // The system had no thread for this link: a new one at each poll.
      maps->retired.push_back(std::move(found->second));
      maps->links.erase(found);
    }
    LinkConfig config = state.parts.link_config();
    config.peer_options.name = state.peer_options.name;
    config.peer_options.id = state.peer_options.id;
    config.peer_options.session_timeout = state.peer_options.session_timeout;
    config.peer_options.platform = state.peer_options.platform;
    if (key.starts_with(kKeyPrefix)) {
      if (auto reached = maps->reached.find(key.substr(kKeyPrefix.size())); reached != maps->reached.end()) {
        config.label = reached->second.name;
      }
    }
    config.platform = state.parts.new_viewer_platform();
    config.transfer_logger = state.transfer_logger;
    maps->links[key] = ViewerLink::start(address, state.account, std::move(config));
  }
}

PickerState Viewing::picker_hosts() {
  update_links();
  auto maps = state_->maps.lock();
  const auto now = state_->parts.clock->now();
  if (due(maps->last_list_request, now, kListRequestEvery)) {
    for (const auto& [key, link] : maps->links) link->request_window_list();
    maps->last_list_request = now;
  }
  std::vector<LinkSummary> summaries;
  for (const auto& [key, link] : maps->links) {
    summaries.push_back({key, link->host_machine_id(), !link->open_window_ids().empty()});
  }
  std::vector<PickerHost> hosts;
  for (const auto& chosen : choose_links(summaries)) {
    const auto& link = maps->links.at(chosen.key);
    hosts.push_back(picker_host(chosen.key, link->snapshot(), link->open_window_ids()));
  }
  PickerState picker = picker_state_of(std::move(hosts));
  if (state_->portals_refused) picker.message = *state_->portals_refused;
  return picker;
}

void Viewing::open_window(const std::string& key, std::uint32_t window) {
  auto maps = state_->maps.lock();
  auto found = maps->links.find(key);
  if (found == maps->links.end()) return;
  const auto& link = found->second;
  const auto open = link->open_window_ids();
  if (std::find(open.begin(), open.end(), window) != open.end()) return;
  const auto snapshot = link->snapshot();
  auto listed = std::find_if(snapshot.windows.begin(), snapshot.windows.end(),
                             [&](const RemoteWindow& w) { return w.id == window; });
  if (listed == snapshot.windows.end()) return;
  if (!state_->portals) state_->start_portals();
  if (state_->portals) state_->portals->open_at_cursor(link, *listed, snapshot.host_name);
}

std::vector<std::shared_ptr<ViewerLink>> Viewing::take_retired() {
  return std::exchange(state_->maps.lock()->retired, {});
}

std::map<std::string, ReachedComputer> Viewing::reached() { return state_->maps.lock()->reached; }

std::map<std::string, std::shared_ptr<ViewerLink>> Viewing::links() { return state_->maps.lock()->links; }

std::optional<ProbeResult> probe_thread_main(ProbeJob job) {
  std::optional<Address> found;
  {
    OwnedThreads probes("probes");
    found = find_reachable_address(job.candidates, kProbeTimeout, probes);
  }
  if (!found) return std::nullopt;
  return ProbeResult{std::move(job.key), std::move(job.name), std::move(job.candidates), std::move(*found)};
}

}  // namespace pavrel::app
