#pragma once
// The clipboard's "HTML Format" entry: an ASCII header of byte offsets and
// fragment markers wrapped around the HTML that travels between computers.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pavrel/proto/frame.hpp"

namespace pavrel::win {

// Length of the header that html_to_cf_html writes.
inline constexpr std::size_t kCfHtmlHeaderSize = 105;
// The header is looked for only in the entry's first bytes.
inline constexpr std::size_t kCfHtmlHeaderSearch = 1024;

// Wraps HTML for the clipboard: the fragment is what lies between the
// document's body tags, or the whole input when it has none. Never fails.
Bytes html_to_cf_html(std::span<const std::uint8_t> html);

// The HTML an entry points at (StartHTML..EndHTML, else the fragment),
// byte for byte; none when its offsets are missing or point outside it.
std::optional<Bytes> cf_html_to_html(std::span<const std::uint8_t> entry);

// The first value of `key` in the header that reads as a signed 64-bit
// decimal number; the search stops at a line that starts the markup.
std::optional<std::int64_t> cf_html_header_value(std::string_view header, std::string_view key);

}  // namespace pavrel::win
