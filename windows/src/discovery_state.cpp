#include "pavrel/windows/discovery_state.hpp"

#include <algorithm>

#include "pavrel/windows/ip_address_text.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::win {

std::string display_name(std::string_view instance_name) {
  const std::string marker = "." + std::string(kServiceType);
  const std::size_t at = instance_name.find(marker);
  return std::string(at == std::string_view::npos ? instance_name : instance_name.substr(0, at));
}

std::string host_text(const ResolvedInstance& instance, std::string_view host_name) {
  if (instance.ipv4) return ipv4_text(*instance.ipv4);
  if (instance.ipv6) return ipv6_text(*instance.ipv6);
  std::string host(host_name);
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

std::optional<DiscoveredHost> qualify(const ResolvedInstance& instance, std::string_view account_tag,
                                      std::string_view machine_id) {
  std::map<std::string, std::string> properties;
  for (const auto& [key, value] : instance.properties) {
    auto key_text = utf16_to_utf8_strict(key);
    auto value_text = utf16_to_utf8_strict(value);
    if (!key_text || !value_text) return std::nullopt;
    properties.insert_or_assign(std::move(*key_text), std::move(*value_text));
  }
  const auto acct = properties.find("acct");
  const auto id = properties.find("id");
  if (acct == properties.end() || acct->second != account_tag) return std::nullopt;
  if (id == properties.end() || id->second == machine_id) return std::nullopt;
  const auto name = utf16_to_utf8_strict(instance.instance_name);
  const auto host_name = utf16_to_utf8_strict(instance.host_name);
  if (!name) return std::nullopt;

  DiscoveredHost host;
  host.id = id->second;
  host.name = display_name(*name);
  host.host = host_text(instance, host_name.value_or(std::string()));
  host.port = instance.port;
  if (const auto key = properties.find("key"); key != properties.end()) host.key = key->second;
  return host;
}

DiscoveryState::DiscoveryState(std::string account_tag, std::string machine_id, std::shared_ptr<const Clock> clock)
    : account_tag_(std::move(account_tag)), machine_id_(std::move(machine_id)), clock_(std::move(clock)) {}

std::vector<std::string> DiscoveryState::on_browse(std::span<const BrowseRecord> records) {
  std::vector<std::string> announced;
  for (const BrowseRecord& record : records) {
    if (record.type != kDnsTypePtr) continue;
    const std::string name = utf16_to_utf8_strict(record.ptr_target).value_or(std::string());
    auto instances = instances_.lock();
    if (record.ttl == 0) {
      instances->erase(name);
    } else if (instances->try_emplace(name).second) {
      announced.push_back(name);
    }
  }
  return announced;
}

bool DiscoveryState::begin_resolve(const std::string& name) {
  const Clock::Instant now = clock_->now();
  const auto asked_recently = [&](Clock::Instant then) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - then) < kAskAgainAfter;
  };
  auto asked = asked_.lock();
  if (const auto found = asked->find(name); found != asked->end() && asked_recently(found->second)) return false;
  // Anyone on the network can announce names; past a bound, the names that
  // the rule would let through anyway are forgotten.
  if (asked->size() >= kAskedKept) {
    std::erase_if(*asked, [&](const auto& entry) { return !asked_recently(entry.second); });
  }
  (*asked)[name] = now;
  return true;
}

void DiscoveryState::forget_unresolved(const std::string& name) {
  auto instances = instances_.lock();
  const auto found = instances->find(name);
  if (found != instances->end() && !found->second) instances->erase(found);
}

void DiscoveryState::on_resolved(std::uint32_t status, const ResolvedInstance& instance) {
  const std::string name = utf16_to_utf8_strict(instance.instance_name).value_or(std::string());
  if (status != 0) {
    forget_unresolved(name);
    return;
  }
  std::optional<DiscoveredHost> host = qualify(instance, account_tag_, machine_id_);
  // An instance that does not qualify stays known, unlisted, until its goodbye.
  (*instances_.lock())[name] = std::move(host);
}

std::vector<DiscoveredHost> DiscoveryState::list_hosts() {
  // With the instance name beside each, so that equal names keep one order.
  std::vector<std::pair<std::string, DiscoveredHost>> found;
  {
    auto instances = instances_.lock();
    for (const auto& [name, host] : *instances) {
      if (host) found.emplace_back(name, *host);
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.second.name != b.second.name ? a.second.name < b.second.name : a.first < b.first;
  });
  std::vector<DiscoveredHost> hosts;
  hosts.reserve(found.size());
  for (auto& entry : found) hosts.push_back(std::move(entry.second));
  return hosts;
}

std::vector<std::string> DiscoveryState::resolved_names() {
  std::vector<std::string> names;
  auto instances = instances_.lock();
  for (const auto& [name, host] : *instances) {
    if (host) names.push_back(name);
  }
  return names;
}

std::size_t DiscoveryState::known_count() { return instances_.lock()->size(); }

std::size_t DiscoveryState::asked_count() { return asked_.lock()->size(); }

void resolve_instance(DiscoveryState& state, const std::string& name,
                      const std::function<bool(const std::string& name)>& start) {
  if (!state.begin_resolve(name)) return;
  if (!start(name)) state.forget_unresolved(name);
}

}  // namespace pavrel::win
