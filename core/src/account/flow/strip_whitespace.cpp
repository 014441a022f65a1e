#include "pavrel/core/account/flow/strip_whitespace.hpp"

#include <cstdint>

#include "pavrel/base/utf8.hpp"

namespace pavrel {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the sequence at `i`, one byte when it starts no
// well-formed sequence (such a byte is never white space).
std::size_t length_at(std::string_view text, std::size_t i, bool& white) {
  const auto code_point = utf8_code_point_at(text, i);
  white = code_point && is_white_space(code_point->value);
  return code_point ? code_point->length : 1;
}

}  // namespace

std::string strip_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool white = false;
    const std::size_t length = length_at(text, i, white);
    if (!white) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string trim_whitespace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    bool white = false;
    const std::size_t length = length_at(text, i, white);
    if (!white) {
      if (begin == text.size()) begin = i;
      end = i + length;
    }
    i += length;
  }
  if (begin == text.size()) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace pavrel
