#include "pavrel/windows/ip_address_text.hpp"

namespace pavrel::win {

std::string ipv4_text(const std::array<std::uint8_t, 4>& address) {
  std::string text;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(address[i]);
  }
  return text;
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& address) {
  std::array<std::uint16_t, 8> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i] = static_cast<std::uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);
  }
  // ::ffff:0:0/96, an IPv4 address seen through IPv6.
  if (fields[0] == 0 && fields[1] == 0 && fields[2] == 0 && fields[3] == 0 && fields[4] == 0 && fields[5] == 0xffff) {
    return "::ffff:" + ipv4_text({address[12], address[13], address[14], address[15]});
  }
  // The first longest run of zero fields, when it is at least two long.
  std::size_t best_start = fields.size(), best_length = 0;
  for (std::size_t i = 0; i < fields.size();) {
    if (fields[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < fields.size() && fields[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  if (best_length < 2) best_start = fields.size();

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    const std::uint16_t field = fields[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (field >> shift) & 0xf;
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      text += kHex[digit];
    }
  }
  return text;
}

}  // namespace pavrel::win
