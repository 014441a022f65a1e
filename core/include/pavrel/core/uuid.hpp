#pragma once
// Random version-4 UUIDs and the reading of their usual textual forms.

#include <optional>
#include <string>
#include <string_view>

namespace pavrel {

// A new random UUID (version 4), hyphenated lower case.
std::string random_uuid();
// A new random UUID (version 4) as 32 lower-case hexadecimal digits.
std::string random_uuid_hex();
// Any usual textual UUID form (simple, hyphenated, braced, URN; either
// case), in hyphenated lower case; nothing when the text is not a UUID.
std::optional<std::string> parse_uuid(std::string_view text);

}  // namespace pavrel
