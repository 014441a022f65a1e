#pragma once
// IP addresses as text: dotted decimal for IPv4, and for IPv6 the one
// recommended form of RFC 5952 (lower case, no leading zeros, the first
// longest run of two or more zero fields as "::", IPv4-mapped addresses as
// "::ffff:" followed by dotted decimal).

#include <array>
#include <cstdint>
#include <string>

namespace pavrel::win {

// Bytes in network order.
std::string ipv4_text(const std::array<std::uint8_t, 4>& address);
std::string ipv6_text(const std::array<std::uint8_t, 16>& address);

}  // namespace pavrel::win
