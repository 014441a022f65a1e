#include "pavrel/windows/error_message.hpp"

namespace pavrel::win {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string hex_code(std::uint32_t code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xF];
  return text;
}

std::string choose_error_message(std::string_view recorded, std::string_view system_text, std::uint32_t code) {
  if (const std::string_view text = trimmed(recorded); !text.empty()) return std::string(text);
  if (const std::string_view text = trimmed(system_text); !text.empty()) return std::string(text);
  return hex_code(code);
}

}  // namespace pavrel::win
