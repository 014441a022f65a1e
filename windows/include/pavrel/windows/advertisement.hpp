#pragma once
// Advertising this computer on the local network by DNS-SD while it shares,
// through the DNS-SD functions of Windows' DNS client, as the table handed in
// gives them. Where those functions are missing (older Windows, Wine),
// advertising fails with its text.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pavrel/base/clock.hpp"

namespace pavrel::win {

class DnsApi;

class Advertisement {
 public:
  struct Registration;  // the request, its completions and the calls that made it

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

// Told why a registration that went on its way failed when Windows
// completed it: the system's words for its status. Called on a thread of
// the DNS client, never once the advertisement is being withdrawn.
using LateRefusal = std::function<void(const std::string& reason)>;

// Advertises this computer as "<name>._pavrel._tcp.local" on the port with
// the TXT properties "acct", "key" and "id", in that order, through the calls
// given, which must outlive every completion of the DNS client. The
// withdrawal's wait runs on `clock`.
std::expected<Advertisement, std::string> advertise_host(DnsApi& dns, std::string_view name, std::uint16_t port,
                                                         std::string_view account_tag, std::string_view key,
                                                         std::string_view machine_id, LateRefusal refused_later,
                                                         std::shared_ptr<const Clock> clock = system_clock());

}  // namespace pavrel::win
