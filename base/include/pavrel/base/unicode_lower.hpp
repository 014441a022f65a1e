#pragma once
// Unicode's full lower-casing without language (a capital I with a dot
// becomes "i" and a combining dot) and with its one context that needs no
// language: a capital sigma that ends a word becomes a final small sigma.
// From tables generated from the Unicode data files, so that names compare
// alike on every system.

#include <cstddef>
#include <string>
#include <string_view>

namespace pavrel {

// One code point's lower-case form out of context (a capital sigma gives
// the ordinary small sigma): one to three code points written to `out`,
// their count returned. A code point without a lower-case form is written
// unchanged.
std::size_t lower_code_point(char32_t code_point, char32_t (&out)[3]);

// The UTF-8 text lower-cased; bytes that are not valid UTF-8 pass through.
std::string unicode_lower(std::string_view text);

}  // namespace pavrel
