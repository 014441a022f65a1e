#pragma once
// The IP address in a system socket address, for the interface lists of
// both systems.

#include <optional>

#include "pavrel/core/os/ip_address.hpp"

namespace pavrel::os {

// Nothing for a null address or one of another family than IPv4 or IPv6.
std::optional<IpAddress> ip_of_sockaddr(const void* address);

}  // namespace pavrel::os
