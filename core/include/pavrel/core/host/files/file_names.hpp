#pragma once
// Safe names for files that come from another computer. A received name is
// never used as it arrives: it is cut to its last component, stripped of
// characters Windows refuses and of invisible direction marks, kept off the
// device names and the receiver's temporary names, and fitted to 200 UTF-16 units without losing its extension.
// The functions are pure: text in, text out, no file touched, no failure.
//
// Texts are UTF-8. A byte sequence that is not valid UTF-8 counts as one
// U+FFFD per bad byte, so every result is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pavrel {

// A fitted name holds at most this many UTF-16 units, unless the suffix and
// the extension together are longer.
inline constexpr std::size_t kFileNameUnits = 200;
// An extension counts only when at most this many units follow its dot.
inline constexpr std::size_t kExtensionUnits = 16;

// The temporary names of files being received: ".pavrel-", a hyphenated
// lower-case UUID, ".part". The sweep of leftovers deletes files so named.
inline constexpr std::string_view kPartialPrefix = ".pavrel-";
inline constexpr std::string_view kPartialSuffix = ".part";

// Whether a name is one a receiver gives its temporary files.
bool is_partial_file_name(std::string_view name);

// The received name made safe: one component, never empty, never a device
// name nor a temporary file's name (both get a leading '_').
std::string sanitize_file_name(std::string_view name);

// Removes the control characters and the direction marks and embeddings;
// replaces '"', '*', ':', '<', '>', '?' and '|' by '-'. Everything else,
// separators included, stays.
std::string replace_unsafe_characters(std::string_view text);

// The stem, shortened by whole characters as needed, then the suffix, then
// the extension.
std::string fit_file_name(std::string_view name, std::string_view suffix);

// The name with " N" before its extension: photo.jpg and 2 give photo 2.jpg.
std::string number_file_name(std::string_view name, std::uint32_t number);

// The length in UTF-16 units, as Windows counts it: 2 for a character
// outside the Basic Multilingual Plane, 1 for every other character.
std::size_t utf16_units(std::string_view text);

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Whether Windows reads the name as a device: its text up to the first '.',
// without the blanks at its end, is CON, PRN, AUX or NUL, or COM or LPT
// followed by one digit 1 to 9 or a superscript 1, 2 or 3 (in any case of
// the letters a to z).
bool is_reserved_device_name(std::string_view name);

}  // namespace pavrel
