#include "pavrel/core/os/network_interfaces.hpp"

#include <vector>

#include <ifaddrs.h>

#include "os/sockaddr_ip.hpp"

namespace pavrel::os {

std::vector<IpAddress> list_interface_addresses() {
  std::vector<IpAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* at = list; at != nullptr; at = at->ifa_next) {
    if (auto address = ip_of_sockaddr(at->ifa_addr)) found.push_back(*address);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace pavrel::os
