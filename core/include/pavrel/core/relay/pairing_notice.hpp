#pragma once
// The texts the relay sends as plain words of its protocol: the pairing
// notice on the waiting connection, its "pong", and the "go" that readies a
// pair connection.

#include <optional>
#include <string>
#include <string_view>

namespace pavrel {

// The pair text of a pairing notice: one JSON object, nothing but blanks
// after it, with exactly one member "pair" holding 40 hexadecimal digits
// (other members skipped). Nothing for anything else.
std::optional<std::string> read_pairing_notice(std::string_view text);

// Whether a text message on the waiting connection is the relay's answer to
// "ping": exactly these four letters.
bool is_relay_pong(std::string_view text);

// Whether a text message on a pair connection says the browser's side is
// ready: it holds the JSON string "go" anywhere.
bool says_go(std::string_view text);

}  // namespace pavrel
