#pragma once
// What a browsing computer knows of the DNS-SD instances on the local
// network, and the rules that decide which of them it lists: only the
// computers of its own account, never itself. The Windows DNS client's
// callbacks feed it from their threads; the app reads the list from its own.
// Records arrive here already taken out of Windows' structures, so every
// rule can be checked on any system.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel::win {

// The service type and domain that every computer advertises and browses.
inline constexpr std::string_view kServiceType = "_pavrel._tcp";
inline constexpr std::string_view kServiceDomain = ".local";
inline constexpr std::uint16_t kDnsTypePtr = 12;

// A computer of this account found on the local network.
struct DiscoveredHost {
  std::string id;                  // its machine id (TXT "id")
  std::string name;                // the instance name without the service type
  std::string host;                // one address, or its host name
  std::uint16_t port = 0;
  std::optional<std::string> key;  // its Noise key text (TXT "key"), when announced
  bool operator==(const DiscoveredHost&) const = default;
};

// One record of a browse answer.
struct BrowseRecord {
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;          // 0: the instance says goodbye
  std::u16string ptr_target;      // the instance name, for a PTR record
};

// A resolved service instance.
struct ResolvedInstance {
  std::u16string instance_name;
  std::u16string host_name;
  std::optional<std::array<std::uint8_t, 4>> ipv4;   // network order
  std::optional<std::array<std::uint8_t, 16>> ipv6;  // network order
  std::uint16_t port = 0;
  std::vector<std::pair<std::u16string, std::u16string>> properties;  // TXT keys and values, in order
};

// The instance name up to the first "." followed by the service type (the
// whole name when that does not occur).
std::string display_name(std::string_view instance_name);

// The host as a DiscoveredHost carries it: the IPv4 address, else the IPv6
// address, else the host name without its trailing dots.
std::string host_text(const ResolvedInstance& instance, std::string_view host_name);

// The listed form of a resolved instance; none when it does not qualify: its
// "acct" is missing or another account's, its "id" is missing or this
// computer's own, or a name, key or value is not valid UTF-16.
std::optional<DiscoveredHost> qualify(const ResolvedInstance& instance, std::string_view account_tag,
                                      std::string_view machine_id);

class DiscoveryState {
 public:
  // `asked` keeps at most this many names before it forgets old ones.
  static constexpr std::size_t kAskedKept = 1024;
  static constexpr std::chrono::seconds kAskAgainAfter{2};

  DiscoveryState(std::string account_tag, std::string machine_id,
                 std::shared_ptr<const Clock> clock = system_clock());

  // Takes a browse answer: PTR records announce (TTL above 0) or withdraw
  // (TTL 0) an instance; other records are skipped. Returns the names newly
  // announced, which the caller resolves with no lock held.
  std::vector<std::string> on_browse(std::span<const BrowseRecord> records);

  // Whether a resolve request for the name should go out now: not when one
  // went out for it less than two whole seconds ago. Records the request.
  bool begin_resolve(const std::string& name);

  // Removes the name when it is still unresolved; a resolved entry stays.
  void forget_unresolved(const std::string& name);

  // A resolve completed with this status (0: success) and instance.
  void on_resolved(std::uint32_t status, const ResolvedInstance& instance);

  // Copies of the resolved entries, sorted by name in byte order.
  [[nodiscard]] std::vector<DiscoveredHost> list_hosts();
  // The instance names of the resolved entries.
  [[nodiscard]] std::vector<std::string> resolved_names();
  // How many names are known, resolved or not, and how many were asked.
  [[nodiscard]] std::size_t known_count();
  [[nodiscard]] std::size_t asked_count();

 private:
  const std::string account_tag_;
  const std::string machine_id_;
  const std::shared_ptr<const Clock> clock_;
  Guarded<std::map<std::string, std::optional<DiscoveredHost>>> instances_{"instances"};
  Guarded<std::map<std::string, Clock::Instant>> asked_{"asked"};
};

// Asks for the name unless it was asked less than two seconds ago. `start`
// sends the request and answers whether it is under way; when it is not,
// the unresolved entry is forgotten so that the next announcement asks again.
void resolve_instance(DiscoveryState& state, const std::string& name,
                      const std::function<bool(const std::string& name)>& start);

}  // namespace pavrel::win
