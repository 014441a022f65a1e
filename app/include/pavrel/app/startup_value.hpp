#pragma once
// The values that make Windows start the program at sign-in: the Run
// value's text and the rule by which the user's switch-off mark, kept by
// Windows under StartupApproved, is read. Portable, so both are tested
// everywhere; the registry calls live in win32/startup_registry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pavrel::app {

// Under HKEY_CURRENT_USER; the value is named "Pavrel" in both.
inline constexpr std::u16string_view kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::u16string_view kStartupApprovedKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr std::u16string_view kStartupValueName = u"Pavrel";
// Longer marks are not Windows' own and count as no mark.
inline constexpr std::size_t kStartupApprovedSize = 12;

// "\"<program>\" --background", the program's path as the system gave it.
std::u16string run_value_text(std::u16string_view program);
// The text as REG_SZ data: UTF-16 little-endian with its terminating zero.
std::vector<std::uint8_t> run_value_data(std::u16string_view program);
// Whether the start is on, given the StartupApproved value as read (none
// when it could not be read: missing, of another type or too long). Only a
// first byte with its lowest bit set means the user switched it off.
bool approved_for_start(std::optional<std::span<const std::uint8_t>> mark);

}  // namespace pavrel::app
