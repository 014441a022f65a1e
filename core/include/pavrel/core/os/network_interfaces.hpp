#pragma once
// This computer's own addresses, as its network interfaces list them.

#include <vector>

#include "pavrel/core/os/ip_address.hpp"

namespace pavrel::os {

// Every unicast IPv4 and IPv6 address of every interface, in the order the
// system gives them (duplicates kept). Empty when the system cannot list
// them; that is not reported as an error.
std::vector<IpAddress> list_interface_addresses();

}  // namespace pavrel::os
