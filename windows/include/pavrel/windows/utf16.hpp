#pragma once
// The one conversion between UTF-8, in which texts travel and are stored,
// and the UTF-16 that Windows and its clipboard speak.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pavrel/proto/frame.hpp"

namespace pavrel::win {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Little-endian code units; an odd last byte is ignored.
std::u16string utf16le_units(std::span<const std::uint8_t> bytes);

// The units as little-endian bytes.
Bytes utf16le_bytes(std::u16string_view units);

// Lossy: each unpaired surrogate becomes U+FFFD. For names and texts that
// are shown or passed on, where a damaged character must not lose the rest.
std::string utf16_to_utf8(std::u16string_view units);

// Strict: none when any surrogate is unpaired. For texts that must round
// trip exactly, such as names that identify something on the network.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view units);

// Each invalid UTF-8 sequence (its longest valid start) becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The units with each unpaired surrogate replaced by U+FFFD.
std::u16string utf16_repaired(std::u16string_view units);

}  // namespace pavrel::win
