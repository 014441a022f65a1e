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
#include <type_traits>
#include <utility>
#include <vector>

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
  [[nodiscard]] virtual bool takes_number_pair() const { return false; }
  virtual void number_pair(double /*first*/, double /*second*/) {}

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

// How a member of an object may be given.
enum class JsonPresence {
  required,        // present and not null
  nullable,        // present; null stands for none
  optional,        // missing or null stand for none
  may_be_missing,  // missing stands for none; a null is read like any value
};

// An object whose members the caller declares, each read by a sink of the
// caller's straight into its place; members it does not declare are
// skipped. Where a member stands for none its sink is given nothing. When
// the object ends its members are judged in the order declared: the first
// one missing (for its presence) or faulty is the fault. Anything but an
// object is the fault `not_object`; a missing member is `missing(key)`.
class JsonObjectSink final : public JsonSink {
 public:
  struct Member {
    std::string_view key;
    JsonSink* sink;
    JsonPresence presence = JsonPresence::required;
  };
  using MissingText = std::string (*)(std::string_view key);

  JsonObjectSink(std::string not_object, MissingText missing, std::vector<Member> members);
  JsonObjectSink(const JsonObjectSink&) = delete;
  JsonObjectSink& operator=(const JsonObjectSink&) = delete;

  void scalar(const JsonValue& v) override;
  void open(bool object) override;
  JsonSink* member(std::string_view key) override;
  void close() override;

 private:
  enum class Given : std::uint8_t { no, null, value };
  // Stands before the sink of the member being read: a null stops here.
  class Gate final : public JsonSink {
   public:
    explicit Gate(JsonObjectSink& owner) : owner_(owner) {}
    void scalar(const JsonValue& v) override;
    void string(std::string_view text) override { target()->string(text); }
    void unsigned_number(std::uint64_t n) override { target()->unsigned_number(n); }
    void integer(std::int64_t n) override { target()->integer(n); }
    void floating(double d) override { target()->floating(d); }
    void boolean(bool b) override { target()->boolean(b); }
    void open(bool object) override { target()->open(object); }
    JsonSink* member(std::string_view key) override { return target()->member(key); }
    JsonSink* element() override { return target()->element(); }
    void close() override { target()->close(); }

   private:
    JsonSink* target() const;
    JsonObjectSink& owner_;
  };

  std::string not_object_;
  MissingText missing_;
  std::vector<Member> members_;
  std::vector<Given> given_;
  std::size_t current_ = 0;  // the member being read
  bool reading_ = false;
  Gate gate_{*this};
};

// An array whose elements are read one at a time, each into a value of its
// own by a `Reader` made for it (constructed from the value; a sink itself
// or one with `sink()`); the first faulty element is the fault. Anything
// but an array is the fault `not_array`.
template <class T, class Reader>
class JsonListSink final : public JsonSink {
 public:
  JsonListSink(std::vector<T>& out, std::string not_array) : out_(out), not_array_(std::move(not_array)) {}

  void scalar(const JsonValue& /*v*/) override { fail(not_array_); }
  void open(bool object) override {
    if (object) fail(not_array_);
    else reading_ = true;
  }
  JsonSink* element() override {
    if (!keep_last()) return nullptr;
    current_ = std::make_unique<Element>();
    if constexpr (std::is_base_of_v<JsonSink, Reader>) {
      return &current_->reader;
    } else {
      return &current_->reader.sink();
    }
  }
  void close() override {
    (void)keep_last();
    reading_ = false;
  }

 private:
  struct Element {
    T value{};
    Reader reader{value};
  };
  // Keeps the element just read; false once one was faulty.
  bool keep_last() {
    if (!reading_) return false;
    const std::unique_ptr<Element> last = std::move(current_);
    if (last == nullptr) return true;
    const JsonSink* sink = nullptr;
    if constexpr (std::is_base_of_v<JsonSink, Reader>) {
      sink = &last->reader;
    } else {
      sink = &last->reader.sink();
    }
    if (!sink->status()) {
      status_ = sink->status();
      reading_ = false;
      return false;
    }
    out_.push_back(std::move(last->value));
    return true;
  }

  std::vector<T>& out_;
  std::string not_array_;
  std::unique_ptr<Element> current_;
  bool reading_ = false;
};

}  // namespace pavrel
