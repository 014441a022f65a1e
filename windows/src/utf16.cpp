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
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) second_low = 0xA0;  // no overlong forms
      if (lead == 0xED) second_high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;  // nothing past U+10FFFF
    } else {
      out.push_back(static_cast<char16_t>(kReplacementCharacter));
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool valid = true;
    for (; taken < length; ++taken) {
      if (i + taken >= text.size()) {
        valid = false;
        break;
      }
      const std::uint8_t next = byte(i + taken);
      const std::uint8_t low = taken == 1 ? second_low : 0x80;
      const std::uint8_t high = taken == 1 ? second_high : 0xBF;
      if (next < low || next > high) {
        valid = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    append_utf16(out, valid ? c : kReplacementCharacter);
    i += taken;
  }
  return out;
}

}  // namespace pavrel::win
