#pragma once
// Finding the account's computers on the local network by DNS-SD, through
// the DNS-SD functions of Windows' DNS client, as the table handed in gives
// them. Where those functions are missing (older Windows, Wine), browsing
// finds nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/windows/discovery_state.hpp"

namespace pavrel::win {

class DnsApi;

class Discovery {
 public:
  // Starts browsing for the service type through the calls given, which
  // must outlive every callback of the DNS client; never fails.
  static Discovery start(DnsApi& dns, std::string account_tag, std::string machine_id);
  Discovery(Discovery&&) noexcept;
  Discovery& operator=(Discovery&&) noexcept;
  // Cancels the browse; the state stays for callbacks still on their way.
  ~Discovery();

  // The resolved computers of this account, sorted by name.
  [[nodiscard]] std::vector<DiscoveredHost> list_hosts() const;
  // Asks again for every resolved instance (at most once in 2 s each).
  void resolve_again();

  struct Browse;   // Windows' request and cancel handle
  struct Context;  // what the DNS client's callbacks reach

 private:
  Discovery(std::shared_ptr<DiscoveryState> state, std::unique_ptr<Browse> browse);
  std::shared_ptr<DiscoveryState> state_;
  std::unique_ptr<Browse> browse_;
};

}  // namespace pavrel::win
