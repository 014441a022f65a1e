#include "pavrel/core/os/network_interfaces.hpp"

#include <cstdint>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include "os/sockaddr_ip.hpp"

namespace pavrel::os {

std::vector<IpAddress> list_interface_addresses() {
  std::vector<IpAddress> found;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the size query and the call: a few tries.
  ULONG size = 16 * 1024;
  std::vector<std::uint64_t> buffer;  // 8-byte aligned, as the records need
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size / sizeof(std::uint64_t) + 1, 0);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
  }
  if (result != NO_ERROR) return found;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      if (auto address = ip_of_sockaddr(unicast->Address.lpSockaddr)) found.push_back(*address);
    }
  }
  return found;
}

}  // namespace pavrel::os
