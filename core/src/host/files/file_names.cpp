#include "pavrel/core/host/files/file_names.hpp"

#include "pavrel/base/utf8.hpp"
#include "pavrel/core/uuid.hpp"

#include <algorithm>
#include <array>

namespace pavrel {
namespace {

// Every code point with the Unicode White_Space property.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};


std::size_t units_of(char32_t c) { return c >= 0x10000 ? 2 : 1; }

std::size_t units_of(std::u32string_view text) {
  std::size_t units = 0;
  for (const char32_t c : text) units += units_of(c);
  return units;
}

bool removed(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200E || c == 0x200F || c == 0x061C;
}

bool replaced(char32_t c) {
  return c == U'"' || c == U'*' || c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'|';
}

// White space off both ends, then '.' and ' ' off the end.
void trim(std::u32string& name) {
  const auto first = std::find_if_not(name.begin(), name.end(), is_white_space);
  name.erase(name.begin(), first);
  while (!name.empty() && is_white_space(name.back())) name.pop_back();
  while (!name.empty() && (name.back() == U'.' || name.back() == U' ')) name.pop_back();
}

bool reserved(std::u32string_view name) {
  std::u32string base(name.substr(0, name.find(U'.')));
  while (!base.empty() && base.back() == U' ') base.pop_back();
  for (char32_t& c : base) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  }
  if (base == U"CON" || base == U"PRN" || base == U"AUX" || base == U"NUL") return true;
  if (base.size() != 4) return false;
  const std::u32string_view head = std::u32string_view(base).substr(0, 3);
  if (head != U"COM" && head != U"LPT") return false;
  const char32_t digit = base[3];
  return (digit >= U'1' && digit <= U'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

std::u32string fit(std::u32string_view name, std::u32string_view suffix) {
  std::u32string_view stem = name;
  std::u32string_view extension;
  const std::size_t dot = name.rfind(U'.');
  if (dot != std::u32string_view::npos && dot != 0 && units_of(name.substr(dot + 1)) <= kExtensionUnits) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  const std::size_t taken = units_of(suffix) + units_of(extension);
  const std::size_t budget = taken >= kFileNameUnits ? 0 : kFileNameUnits - taken;
  std::size_t units = 0;
  std::size_t kept = 0;
  while (kept < stem.size() && units + units_of(stem[kept]) <= budget) units += units_of(stem[kept++]);
  std::u32string out(stem.substr(0, kept));
  out += suffix;
  out += extension;
  return out;
}

// A name the sweep of leftovers would take for a temporary file, or one
// Windows reads as a device: either is saved with a leading '_'.
bool needs_prefix(std::u32string_view name) {
  return reserved(name) || is_partial_file_name(code_points_to_utf8(std::u32string(name)));
}

}  // namespace

bool is_partial_file_name(std::string_view name) {
  if (name.size() < kPartialPrefix.size() + kPartialSuffix.size()) return false;
  if (!name.starts_with(kPartialPrefix) || !name.ends_with(kPartialSuffix)) return false;
  const std::string_view middle =
      name.substr(kPartialPrefix.size(), name.size() - kPartialPrefix.size() - kPartialSuffix.size());
  return parse_uuid(middle).has_value();
}

bool is_white_space(char32_t c) { return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end(); }

std::size_t utf16_units(std::string_view text) { return units_of(utf8_to_code_points(text)); }

bool is_reserved_device_name(std::string_view name) { return reserved(utf8_to_code_points(name)); }

std::string replace_unsafe_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : utf8_to_code_points(text)) {
    if (removed(c)) continue;
    append_utf8(out, replaced(c) ? U'-' : c);
  }
  return out;
}

std::string fit_file_name(std::string_view name, std::string_view suffix) {
  return code_points_to_utf8(fit(utf8_to_code_points(name), utf8_to_code_points(suffix)));
}

std::string number_file_name(std::string_view name, std::uint32_t number) {
  return fit_file_name(name, " " + std::to_string(number));
}

std::string sanitize_file_name(std::string_view received) {
  // Cut between bytes: '/' and '\' are never part of a longer character,
  // and a bad byte is one U+FFFD of its own.
  const std::size_t separator = received.find_last_of("/\\");
  if (separator != std::string_view::npos) received.remove_prefix(separator + 1);
  std::u32string name = utf8_to_code_points(replace_unsafe_characters(received));
  trim(name);
  if (needs_prefix(name)) name = U"_" + name;
  name = fit(name, U"");
  trim(name);
  // The last trim can uncover a device name that the check above could not
  // see ("CON" followed by a no-break space and a dot, or by blanks that the
  // fitting cut to the end). Such a name must never reach the file system,
  // so it is made safe the same way; the leading '_' keeps it safe whatever
  // fitting and trimming do after it.
  if (needs_prefix(name)) {
    name = U"_" + name;
    if (units_of(name) > kFileNameUnits) {
      name = fit(name, U"");
      trim(name);
    }
  }
  if (name.empty()) return "Untitled";
  return code_points_to_utf8(name);
}

}  // namespace pavrel
