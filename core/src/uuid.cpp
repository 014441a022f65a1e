#include "pavrel/core/uuid.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <span>

namespace pavrel {
namespace {

std::array<std::uint8_t, 16> random_v4() {
  static const int ready = sodium_init();
  (void)ready;
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return bytes;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::string hyphenated(std::string_view simple) {
  return std::string(simple.substr(0, 8)) + "-" + std::string(simple.substr(8, 4)) + "-" +
         std::string(simple.substr(12, 4)) + "-" + std::string(simple.substr(16, 4)) + "-" +
         std::string(simple.substr(20, 12));
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string random_uuid() {
  const auto bytes = random_v4();
  return hyphenated(hex_of(bytes));
}

std::string random_uuid_hex() {
  const auto bytes = random_v4();
  return hex_of(bytes);
}

std::optional<std::string> parse_uuid(std::string_view text) {
  if (text.size() == 45 && lower(text.substr(0, 9)) == "urn:uuid:") text.remove_prefix(9);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string simple;
  if (text.size() == 36) {
    for (std::size_t dash : {8u, 13u, 18u, 23u}) {
      if (text[dash] != '-') return std::nullopt;
    }
    simple = std::string(text.substr(0, 8)) + std::string(text.substr(9, 4)) + std::string(text.substr(14, 4)) +
             std::string(text.substr(19, 4)) + std::string(text.substr(24, 12));
  } else if (text.size() == 32) {
    simple = std::string(text);
  } else {
    return std::nullopt;
  }
  if (!all_hex(simple)) return std::nullopt;
  return hyphenated(lower(simple));
}

}  // namespace pavrel
