// Arbitrary bytes as a received file name (and a number): the safe name is
// one component without separators or ':', never a device, never empty,
// within 200 UTF-16 units, free of control characters and direction marks,
// and sanitizing it again changes nothing, except that white space the
// final dots covered is trimmed once more (the rules trim it before the
// dots). Numbering keeps all of that.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pavrel/core/host/files/file_names.hpp"

namespace {

bool ends_with_white_space(std::string_view name) {
  // Decode the last character.
  std::size_t start = name.size();
  while (start > 0 && (static_cast<unsigned char>(name[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return false;
  --start;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data() + start);
  const std::size_t length = name.size() - start;
  char32_t c = 0;
  if (length == 1) {
    c = p[0];
  } else if (length == 2) {
    c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  } else if (length == 3) {
    c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  } else {
    c = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
  return pavrel::is_white_space(c);
}

void check_safe(const std::string& name) {
  if (name.empty() || name == "." || name == "..") std::abort();
  if (name.find_first_of("/\\:") != std::string::npos) std::abort();
  if (pavrel::is_reserved_device_name(name)) std::abort();
  if (pavrel::utf16_units(name) > pavrel::kFileNameUnits) std::abort();
  if (name.back() == '.' || name.back() == ' ') std::abort();
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  for (const char* mark : {"\u200E", "\u200F", "\u061C", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
                           "\u2067", "\u2068", "\u2069", "\u0080", "\u0085", "\u009F"}) {
    if (name.find(mark) != std::string::npos) std::abort();
  }
  // Valid UTF-8 throughout: re-encoding what was decoded changes nothing.
  if (pavrel::replace_unsafe_characters(name) != name) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t number = 2;
  if (size >= 4) {
    number = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
             static_cast<std::uint32_t>(data[2]) << 8 | data[3];
    data += 4;
    size -= 4;
  }
  const std::string received(reinterpret_cast<const char*>(data), size);

  const std::string safe = pavrel::sanitize_file_name(received);
  check_safe(safe);
  const std::string again = pavrel::sanitize_file_name(safe);
  check_safe(again);
  if (!ends_with_white_space(safe) && again != safe) std::abort();

  const std::string numbered = pavrel::number_file_name(safe, number);
  check_safe(numbered);
  if (numbered.find(" " + std::to_string(number)) == std::string::npos) std::abort();

  // Raw text through the fitting: never more than 200 units (a suffix of at
  // most 11 units and an extension of at most 17 cannot exceed it).
  if (pavrel::utf16_units(pavrel::number_file_name(received, number)) > pavrel::kFileNameUnits) std::abort();
  if (pavrel::utf16_units(pavrel::fit_file_name(received, "")) > pavrel::kFileNameUnits) std::abort();
  return 0;
}
