#pragma once
// Finding the account's computers on the local network by DNS-SD, and
// advertising this one while it shares, through the DNS-SD functions of
// Windows' DNS client. Where those functions are missing (older Windows,
// Wine), browsing finds nothing and advertising fails with its text.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/windows/discovery_state.hpp"

namespace pavrel::win {

class Discovery {
 public:
  // Starts browsing for the service type; never fails.
  static Discovery start(std::string account_tag, std::string machine_id);
  Discovery(Discovery&&) noexcept;
  Discovery& operator=(Discovery&&) noexcept;
  // Cancels the browse; the state stays for callbacks still on their way.
  ~Discovery();

  // The resolved computers of this account, sorted by name.
  [[nodiscard]] std::vector<DiscoveredHost> list_hosts() const;
  // Asks again for every resolved instance (at most once in 2 s each).
  void resolve_again();

  struct Browse;  // Windows' request and cancel handle

 private:
  Discovery(std::shared_ptr<DiscoveryState> state, std::unique_ptr<Browse> browse);
  std::shared_ptr<DiscoveryState> state_;
  std::unique_ptr<Browse> browse_;
};

class Advertisement {
 public:
  struct Registration;  // the request and its completions

  explicit Advertisement(Registration* registration);
  Advertisement(Advertisement&&) noexcept;
  Advertisement& operator=(Advertisement&&) noexcept;
  Advertisement(const Advertisement&) = delete;
  Advertisement& operator=(const Advertisement&) = delete;
  // Withdraws it.
  ~Advertisement();

  // Deregisters and waits at most 2 s for Windows' completions; when they do
  // not come, the registration's memory is kept for good so that a late
  // completion still finds it. Later calls do nothing.
  void withdraw();

 private:
  Registration* registration_;
};

// Advertises this computer as "<name>._pavrel._tcp.local" on the port with
// the TXT properties "acct", "key" and "id", in that order.
std::expected<Advertisement, std::string> advertise_host(std::string_view name, std::uint16_t port,
                                                         std::string_view account_tag, std::string_view key,
                                                         std::string_view machine_id);

}  // namespace pavrel::win
