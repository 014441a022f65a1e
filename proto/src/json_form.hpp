#pragma once
// The JSON layer under the control messages and the account log's JSON:
// the compact writer, the schemas of records, the readers of single values
// and the fault descriptions peers and users see. Records, lists and kinds
// are read by the sinks beside it, each named after what it reads into
// (record_sink.hpp, list_sink.hpp, variant_sink.hpp, ...). Internal to
// pavrel_proto; it keeps nlohmann out of the public headers.
//
// Writing is an overload set of json_write in namespace pavrel, so that
// record types found by argument-dependent lookup plug into the generic
// record, list and enum code below.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/proto/frame.hpp"
#include "pavrel/proto/json_scalar.hpp"

namespace pavrel {

inline std::unexpected<std::string> json_fault(std::string text) { return std::unexpected(std::move(text)); }

// A syntax fault: "<what> at line L column C" for the byte at `index`.
std::string json_syntax_fault(std::string_view text, std::string_view what, std::size_t index);

// ---- writing ----

// Appends compact JSON to one growing buffer; it cannot fail.
class JsonWriter {
 public:
  explicit JsonWriter(std::size_t reserve = 256) { out_.reserve(reserve); }

  void raw(char c) { out_.push_back(static_cast<std::uint8_t>(c)); }
  void raw(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
  // A comma unless this is the first member of the object being written.
  void key(std::string_view name) {
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[') raw(',');
    string(name);
    raw(':');
  }
  void element() {
    if (!out_.empty() && out_.back() != '[') raw(',');
  }
  void string(std::string_view text);
  void number(std::uint64_t n);
  void number(std::int64_t n);
  void number(double d);  // shortest round trip, 2.0 for two; null when not finite
  void boolean(bool b) { raw(b ? std::string_view("true") : std::string_view("false")); }
  void base64(std::span<const std::uint8_t> bytes);

  Bytes take() { return std::move(out_); }
  [[nodiscard]] std::string text() const { return {out_.begin(), out_.end()}; }

 private:
  Bytes out_;
};

// ---- fault descriptions ----

std::string json_missing_field(std::string_view key);
// "unknown variant `x`, expected ..." listing the known names.
std::string json_unknown_variant(std::string_view name, std::span<const std::string_view> known);
// A text shown inside a description: control characters escaped, cut when long.
std::string json_quoted_for_fault(std::string_view text);

// ---- single values ----

// The readers of values that stand alone in the JSON (numbers, texts,
// bytes): each takes any value and gives the type fault for another kind.
// (the numbers, booleans and texts are declared in json_scalar.hpp)
// Canonical padded standard base64 only.
JsonStatus json_read_scalar(const JsonValue& v, Bytes& out);
JsonStatus json_read_fixed_bytes(const JsonValue& v, std::span<std::uint8_t> out);
template <std::size_t N>
JsonStatus json_read_scalar(const JsonValue& v, std::array<std::uint8_t, N>& out) {
  return json_read_fixed_bytes(v, out);
}

inline void json_write(JsonWriter& w, std::uint16_t n) { w.number(std::uint64_t{n}); }
inline void json_write(JsonWriter& w, std::uint32_t n) { w.number(std::uint64_t{n}); }
inline void json_write(JsonWriter& w, std::uint64_t n) { w.number(n); }
inline void json_write(JsonWriter& w, std::int32_t n) { w.number(std::int64_t{n}); }
inline void json_write(JsonWriter& w, std::int64_t n) { w.number(n); }
inline void json_write(JsonWriter& w, double d) { w.number(d); }
inline void json_write(JsonWriter& w, bool b) { w.boolean(b); }
inline void json_write(JsonWriter& w, const std::string& s) { w.string(s); }
inline void json_write(JsonWriter& w, const Bytes& b) { w.base64(b); }
template <std::size_t N>
void json_write(JsonWriter& w, const std::array<std::uint8_t, N>& b) {
  w.base64(b);
}

template <class T>
void json_write(JsonWriter& w, const std::vector<T>& list) {
  w.raw('[');
  for (const auto& item : list) {
    w.element();
    json_write(w, item);
  }
  w.raw(']');
}

// ---- records ----

// One field of a record or of a variant's field object. A field that is not
// required keeps its current value (its default) when missing; an optional
// member is absent when missing or null.
template <class T, class M>
struct JsonField {
  std::string_view key;
  M T::*member;
  bool required = true;
};

template <class T, class M>
constexpr JsonField<T, M> json_field(std::string_view key, M T::*member) {
  return {key, member, true};
}
template <class T, class M>
constexpr JsonField<T, M> json_defaulted(std::string_view key, M T::*member) {
  return {key, member, false};
}

// Each record and each variant with fields specialises this with
// `name` (the record's name, or the variant's key), `fields` (a tuple of
// JsonField) and `array_form` (whether a record is also read from an array).
template <class T>
struct JsonSchema;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class M>
void json_write_member(JsonWriter& w, std::string_view key, const M& value) {
  if constexpr (IsOptional<M>::value) {
    if (!value) return;
    w.key(key);
    json_write(w, *value);
  } else {
    w.key(key);
    json_write(w, value);
  }
}

template <class T>
void json_write_record(JsonWriter& w, const T& value) {
  w.raw('{');
  std::apply([&](const auto&... f) { (json_write_member(w, f.key, value.*(f.member)), ...); },
             JsonSchema<T>::fields);
  w.raw('}');
}

// ---- kinds whose variants carry fields ----

// The index of a name among the names of a kind's variants.
inline std::optional<std::size_t> json_variant_index(std::span<const std::string_view> names,
                                                     std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

template <class Variant>
void json_write_variant(JsonWriter& w, const Variant& value) {
  std::visit(
      [&](const auto& alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        w.raw('{');
        w.key(JsonSchema<A>::name);
        json_write_record(w, alternative);
        w.raw('}');
      },
      value);
}

}  // namespace pavrel
