#pragma once
// What the JSON reader (json_reader.hpp) drives: a sink receives exactly one
// JSON value as the text is walked, and hands out sinks for the members and
// elements it wants; whatever it does not want is skipped without being
// built. Every reader of a JSON form in the system is a sink. Like
// json_scalar.hpp it brings in nlohmann: include it only where JSON is read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pavrel/proto/json_scalar.hpp"

namespace pavrel {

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
  // Before an array's second element, when its first one was an object or
  // an array: the bytes of text that element took (with its comma) and the
  // bytes left after them. A sink that keeps the elements may take room for
  // the rest at once rather than grow step by step. Only a hint: a value
  // walked from a parsed one never gives it.
  virtual void first_element_taken(std::size_t /*taken*/, std::size_t /*left*/) {}
  // The object or array ends; the value is complete.
  virtual void close() {}
  // Whether the sink reads an array of exactly two numbers, each as a
  // double (a point, a size): the text reader then hands such an array
  // over whole through number_pair(), as if it had been opened, given its
  // two elements and closed. A text of any other form is walked as usual.
  // (Defined out of line: see json_sink.cpp.)
  [[nodiscard]] virtual bool takes_number_pair() const;
  virtual void number_pair(double first, double second);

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
  // Clears the fault before the sink reads again. Mostly there is none:
  // then nothing is made or destroyed, where assigning an empty status
  // would make a temporary and move it in.
  [[gnu::always_inline]] void clear_fault() {
    if (!status_) [[unlikely]] status_ = JsonStatus();
  }
  JsonStatus status_;
};

using JsonSinkPtr = std::unique_ptr<JsonSink>;

}  // namespace pavrel
