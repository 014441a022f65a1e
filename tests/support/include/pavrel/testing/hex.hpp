#pragma once
// Hexadecimal text of byte strings, for comparing with published or
// independently computed values.

#include <cstdint>
#include <span>
#include <string>

namespace pavrel::testing {

inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace pavrel::testing
