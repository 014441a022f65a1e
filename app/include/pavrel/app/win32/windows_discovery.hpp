#pragma once
// The local network's browse for this account (DNS-SD) as the app's
// ViewingDiscovery.

#include <memory>
#include <string>

#include "pavrel/app/viewing.hpp"

namespace pavrel::app::win32 {

// The viewing parts' start_discovery: the browse started for the account's
// tag, leaving out this computer's own machine id.
std::unique_ptr<ViewingDiscovery> start_windows_discovery(const std::string& account_tag,
                                                          const std::string& machine_id);

}  // namespace pavrel::app::win32
