#pragma once
// An IPv4 or IPv6 address as its bytes, and the reading and writing of its
// usual text through the system's own conversions.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pavrel::os {

class IpAddress {
 public:
  static IpAddress v4(std::array<std::uint8_t, 4> bytes);
  static IpAddress v6(std::array<std::uint8_t, 16> bytes);

  [[nodiscard]] bool is_v6() const { return v6_; }
  // Four bytes for IPv4, sixteen for IPv6.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return std::span<const std::uint8_t>(bytes_).first(v6_ ? 16 : 4);
  }
  bool operator==(const IpAddress&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
  bool v6_ = false;
};

// Dotted IPv4 ("192.168.1.5") or textual IPv6 ("fd00::1"), without brackets
// or a zone; nothing for anything else. Names are never looked up.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// The address in its usual text.
std::string ip_address_text(const IpAddress& address);

}  // namespace pavrel::os
