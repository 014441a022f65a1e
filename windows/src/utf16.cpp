#include "pavrel/windows/utf16.hpp"

#include "pavrel/base/utf8.hpp"

namespace pavrel::win {
namespace {

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Calls `emit` with each code point, or with none for an unpaired surrogate.
template <class Emit>
void decode_utf16(std::u16string_view units, Emit&& emit) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      emit(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
      ++i;
    } else if (is_high(u) || is_low(u)) {
      emit(std::optional<char32_t>{});
    } else {
      emit(static_cast<char32_t>(u));
    }
  }
}

}  // namespace

std::u16string utf16le_units(std::span<const std::uint8_t> bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return units;
}

Bytes utf16le_bytes(std::u16string_view units) {
  Bytes out;
  out.reserve(units.size() * 2);
  for (const char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  decode_utf16(units, [&](std::optional<char32_t> c) { append_utf8(out, c.value_or(kReplacementCharacter)); });
  return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  bool whole = true;
  decode_utf16(units, [&](std::optional<char32_t> c) {
    if (c) {
      append_utf8(out, *c);
    } else {
      whole = false;
    }
  });
  if (!whole) return std::nullopt;
  return out;
}

std::u16string utf16_repaired(std::u16string_view units) {
  std::u16string out;
  out.reserve(units.size());
  decode_utf16(units, [&](std::optional<char32_t> c) { append_utf16(out, c.value_or(kReplacementCharacter)); });
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const auto c = utf8_code_point_at(text, i)) {
      append_utf16(out, c->value);
      i += c->length;
    } else {
      out.push_back(static_cast<char16_t>(kReplacementCharacter));
      i += utf8_invalid_length(text, i);
    }
  }
  return out;
}

}  // namespace pavrel::win
