#pragma once
// Removing white space from what a user typed: wherever it stands, or at
// the ends only.

#include <string>
#include <string_view>

namespace pavrel {

// The text without any character that has the Unicode White_Space property;
// everything else, bytes that are not UTF-8 included, stays in order.
std::string strip_whitespace(std::string_view text);
// The text without such characters at its start and its end; those inside
// stay.
std::string trim_whitespace(std::string_view text);

}  // namespace pavrel
