#pragma once
// UTF-16, the text of Windows calls, and the UTF-8 of everything else.
// Text that comes from outside (names announced on the network) is decoded
// strictly: an unpaired surrogate makes the whole text invalid.

#include <optional>
#include <string>
#include <string_view>

namespace pavrel::win {

// None when the text holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// Valid UTF-8 as UTF-16; every invalid byte sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace pavrel::win
