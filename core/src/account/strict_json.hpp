#pragma once
// The parser under every reader of the account service's replies: one JSON
// text with nothing but blanks after it, no member given twice in any
// object, no deeper nesting than kServiceJsonDepthLimit. Internal to the
// account units: the service's replies and the records stored from them.

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace pavrel::service_json {

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text);

}  // namespace pavrel::service_json
