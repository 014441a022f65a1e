#pragma once
// UTF-8 text as the UTF-16 that Windows calls take.

#include <string>
#include <string_view>

#include "pavrel/windows/utf16.hpp"

namespace pavrel::win {

inline std::wstring wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace pavrel::win
