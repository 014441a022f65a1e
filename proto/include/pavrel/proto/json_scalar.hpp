#pragma once
// The readers of single JSON values and their fault descriptions, such as
// "invalid type: floating point `1.5`, expected u32", shared by the peer
// protocol's records and the app's page commands so that both describe a
// wrong value the same way. Brings in nlohmann: include it only where JSON
// is read.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pavrel {

using JsonValue = nlohmann::json;
// The fault description, or nothing.
using JsonStatus = std::expected<void, std::string>;

// What was found: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string json_found(const JsonValue& value);
// "invalid type: <found>, expected <expected>".
std::string json_invalid_type(const JsonValue& value, std::string_view expected);

// Each takes any value and gives the type fault for another kind; an
// integer out of range is "invalid value: integer `-1`, expected u32".
JsonStatus json_read_scalar(const JsonValue& v, std::uint8_t& out);
JsonStatus json_read_scalar(const JsonValue& v, std::uint16_t& out);
JsonStatus json_read_scalar(const JsonValue& v, std::uint32_t& out);
JsonStatus json_read_scalar(const JsonValue& v, std::uint64_t& out);
JsonStatus json_read_scalar(const JsonValue& v, std::int32_t& out);
JsonStatus json_read_scalar(const JsonValue& v, std::int64_t& out);
JsonStatus json_read_scalar(const JsonValue& v, double& out);
JsonStatus json_read_scalar(const JsonValue& v, bool& out);
JsonStatus json_read_scalar(const JsonValue& v, std::string& out);

}  // namespace pavrel
