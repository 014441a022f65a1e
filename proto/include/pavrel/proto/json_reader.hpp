#pragma once
// The one reader of JSON text in the system. It reads a text in a single
// pass straight into a sink: a sink receives exactly one JSON value as the
// text is walked, and hands out sinks for the members and elements it
// wants; whatever it does not want is skipped without being built. The
// peer protocol's messages, the account log's files and the account
// service's replies are all read through it.
//
// Plain reading takes strict JSON with nothing but blanks after the value.
// Strict reading (json_parse_strict) also refuses a member given twice in
// any object, any zero byte, and nesting beyond a caller's limit, with
// fault texts of the caller's choosing. Like json_scalar.hpp it brings in
// nlohmann: include it only where JSON is read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pavrel/proto/json_scalar.hpp"

namespace pavrel {

// Objects and arrays nest at most this deep in plain reading; opening one
// more is a fault.
inline constexpr std::size_t kJsonDepthLimit = 127;
// The deepest nesting strict reading can be asked to allow.
inline constexpr std::size_t kJsonDepthMost = 128;

class JsonSink {
 public:
  virtual ~JsonSink() = default;

  // The value is a scalar; it is complete.
  virtual void scalar(const JsonValue& v) = 0;
  // The value is a string (a scalar too), valid only during the call: a
  // sink that keeps the text takes it without a value built around it.
  virtual void string(std::string_view text) { scalar(JsonValue(std::string(text))); }
  // The value is a number or a boolean, as the text reader finds them: a
  // sink that takes them as they are builds no value around them.
  virtual void unsigned_number(std::uint64_t n) { scalar(JsonValue(n)); }
  virtual void integer(std::int64_t n) { scalar(JsonValue(n)); }
  virtual void floating(double d) { scalar(JsonValue(d)); }
  virtual void boolean(bool b) { scalar(JsonValue(b)); }
  // The value is an object (true) or an array; its members or elements
  // follow, then close().
  virtual void open(bool object) = 0;
  // A member's key: the sink for its value, or none to skip the value.
  virtual JsonSink* member(std::string_view /*key*/) { return nullptr; }
  // The start of the next element: the sink for it, or none to skip it.
  virtual JsonSink* element() { return nullptr; }
  // The object or array ends; the value is complete.
  virtual void close() {}

  // Once the value is complete: nothing, or the fault.
  [[nodiscard]] const JsonStatus& status() const { return status_; }

  // Makes the sink ready to read another value into the same place, as a
  // new sink would, so that a list reads its elements through one sink;
  // false when it cannot (a new one is made then).
  virtual bool restart() { return false; }

 protected:
  void fail(std::string text) { status_ = std::unexpected(std::move(text)); }
  void fail_type(const JsonValue& found, std::string_view expected) { fail(json_invalid_type(found, expected)); }
  // The fault for an object or array where something else was expected:
  // the description of a container does not depend on what it holds.
  void fail_container(bool object, std::string_view expected) {
    fail_type(object ? JsonValue::object() : JsonValue::array(), expected);
  }
  JsonStatus status_;
};

using JsonSinkPtr = std::unique_ptr<JsonSink>;

// Parses one JSON text into the sink: the syntax fault ("<what> at line L
// column C") when the text is not JSON, else the sink's own status.
JsonStatus json_parse_into(std::string_view text, JsonSink& sink);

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
