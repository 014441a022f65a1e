#pragma once
// How a failed Windows call is told to the user, as a choice among what the
// system offers: the description the call recorded for the thread, else
// the system's text for the code, else the code itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace pavrel::win {

// The code in hexadecimal as Windows writes HRESULTs: "0x80040154".
std::string hex_code(std::uint32_t code);

// The first of `recorded` and `system_text` that holds more than white
// space, with trailing white space removed; else the code in hexadecimal.
std::string choose_error_message(std::string_view recorded, std::string_view system_text, std::uint32_t code);

}  // namespace pavrel::win
