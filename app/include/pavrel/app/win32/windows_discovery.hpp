#pragma once
// The local network's browse for this account (DNS-SD) as the app's
// ViewingDiscovery, through the DNS-SD calls the composition hands in.

#include <memory>
#include <string>

#include "pavrel/app/viewing.hpp"

namespace pavrel::win {
class DnsApi;
}  // namespace pavrel::win

namespace pavrel::app::win32 {

// The viewing parts' start_discovery: the browse started through `dns` for
// the account's tag, leaving out this computer's own machine id.
std::unique_ptr<ViewingDiscovery> start_windows_discovery(win::DnsApi& dns, const std::string& account_tag,
                                                          const std::string& machine_id);

}  // namespace pavrel::app::win32
