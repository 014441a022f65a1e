#pragma once
// One address at which a computer can be reached.

#include <cstdint>
#include <string>

namespace pavrel {

struct Address {
  std::string host;  // a host name or an IP address; IPv6 without brackets
  std::uint16_t port = 0;
  bool operator==(const Address&) const = default;
};

// The host, a colon and the port; an IPv6 host is put in square brackets.
std::string address_text(const Address& address);

}  // namespace pavrel
