#pragma once
// The sink of a single value that its type's reader takes whole from a
// scalar: a number, a text, bytes or a name.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json_form.hpp"
#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// A value that the reader of its type takes whole from a scalar (numbers,
// texts, bytes, names). An object or array gets the reader's type fault.
// Numbers, booleans and texts that fit the type are taken as they come;
// anything else goes through the reader, for its fault.
template <class T>
class ScalarSink final : public JsonSink {
 public:
  explicit ScalarSink(T& out) : out_(out) {}
  void scalar(const JsonValue& v) override { status_ = json_read_scalar(v, out_); }
  void string(std::string_view text) override {
    if constexpr (std::is_same_v<T, std::string>) {
      // Mostly the place was just emptied by a move: the text is copied
      // straight in, sparing the general replacement's steps and a
      // temporary string when it needs room of its own.
      // (g++ 12 hands the operation the room, not the size asked for.)
      out_.resize_and_overwrite(text.size(), [&](char* to, std::size_t /*room*/) {
        std::memcpy(to, text.data(), text.size());
        return text.size();
      });
      clear_fault();
    } else {
      JsonSink::string(text);
    }
  }
  void unsigned_number(std::uint64_t n) override {
    if constexpr (kInteger) {
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return take(static_cast<T>(n));
    } else if constexpr (std::is_same_v<T, double>) {
      return take(static_cast<double>(n));
    }
    JsonSink::unsigned_number(n);
  }
  void integer(std::int64_t n) override {
    if constexpr (kInteger) {
      // The reader finds integers of either sign here ("-0" is one).
      if (std::in_range<T>(n)) return take(static_cast<T>(n));
    } else if constexpr (std::is_same_v<T, double>) {
      return take(static_cast<double>(n));
    }
    JsonSink::integer(n);
  }
  void floating(double d) override {
    if constexpr (std::is_same_v<T, double>) return take(d);
    JsonSink::floating(d);
  }
  void boolean(bool b) override {
    if constexpr (std::is_same_v<T, bool>) return take(b);
    JsonSink::boolean(b);
  }
  void open(bool object) override {
    status_ = json_read_scalar(object ? JsonValue::object() : JsonValue::array(), out_);
  }
  bool restart() override {
    clear_fault();
    return true;
  }

 private:
  static constexpr bool kInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;
  void take(T value) {
    out_ = value;
    clear_fault();
  }
  T& out_;
};

}  // namespace pavrel
