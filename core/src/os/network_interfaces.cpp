#include "pavrel/core/os/network_interfaces.hpp"

#include <cstdint>
#include <array>
#include <cstring>

#include "os/sockaddr_ip.hpp"
// The system's socket headers: the build takes posix/ or win32/.
#include "socket_headers.hpp"

namespace pavrel::os {

std::optional<IpAddress> ip_of_sockaddr(const void* system_address) {
  if (system_address == nullptr) return std::nullopt;
  const auto* address = static_cast<const sockaddr*>(system_address);
  if (address->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, address, sizeof v4);
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &v4.sin_addr, 4);
    return IpAddress::v4(bytes);
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address, sizeof v6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6.sin6_addr, 16);
    return IpAddress::v6(bytes);
  }
  return std::nullopt;
}

}  // namespace pavrel::os
