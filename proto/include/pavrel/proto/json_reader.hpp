#pragma once
// The one reader of JSON text in the system. It reads a text in a single
// pass and drives a sink (json_sink.hpp) with its values; what no sink
// wants is skipped without being built. The peer protocol's messages, the
// account log's files and the account service's replies are all read
// through it. It knows no sink but the one it is given: the sinks know
// what they read into.
//
// Plain reading takes strict JSON with nothing but blanks after the value.
// Strict reading (json_parse_strict) also refuses a member given twice in
// any object, any zero byte, and nesting beyond a caller's limit, with
// fault texts of the caller's choosing. Like json_scalar.hpp it brings in
// nlohmann: include it only where JSON is read.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "pavrel/proto/json_scalar.hpp"
#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// Objects and arrays nest at most this deep in plain reading; opening one
// more is a fault.
inline constexpr std::size_t kJsonDepthLimit = 127;
// The deepest nesting strict reading can be asked to allow.
inline constexpr std::size_t kJsonDepthMost = 128;

// What the sinks are taken to keep of each value they take (a text, a
// number, a boolean, null, an object or an array), besides a text's own
// bytes: about the least a kept value takes, a text in a list.
inline constexpr std::size_t kJsonValueHold = 32;
inline constexpr std::size_t kNoJsonHoldLimit = static_cast<std::size_t>(-1);

// Parses one JSON text into the sink: the syntax fault ("<what> at line L
// column C") when the text is not JSON, else the sink's own status. Once
// what the sinks take would hold more than `hold_limit` bytes (counted as
// above), the fault "more than N bytes to hold once read", where a text
// that asks this computer to hold more than it means to give stops.
JsonStatus json_parse_into(std::string_view text, JsonSink& sink, std::size_t hold_limit = kNoJsonHoldLimit);

// What strict reading refuses beyond plain reading, and the fault text of
// each refusal. An empty `not_json` keeps the reader's own description of a
// syntax fault.
struct JsonStrict {
  // Objects and arrays nest at most this deep (at most kJsonDepthMost).
  std::size_t depth_limit = kJsonDepthLimit;
  std::string_view zero_byte = "a zero byte in the text";
  std::string_view member_twice = "a member given twice";
  std::string_view too_deep = "nested too deep";
  std::string_view not_json;
};

// Parses one JSON text into the sink under the strict rules. The faults
// come in the order the text shows them: a zero byte anywhere first; then,
// as the text is walked, a syntax fault, an object that ends with a member
// given twice, or nesting beyond the limit; then the sink's own status.
JsonStatus json_parse_strict(std::string_view text, JsonSink& sink, const JsonStrict& rules);

// The whole text as a value, strictly, for readers that look at it by
// hand.
std::expected<JsonValue, std::string> json_parse_value(std::string_view text, const JsonStrict& rules);

// Walks a parsed value into the sink.
void json_replay(const JsonValue& v, JsonSink& sink);

}  // namespace pavrel
