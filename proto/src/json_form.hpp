#pragma once
// The JSON layer under the control messages and the account log's JSON:
// the compact writer, the reader of one JSON text, and the typed readers
// that turn a parsed value into records with the fault descriptions peers
// and users see. Internal to pavrel_proto; it keeps nlohmann out of the
// public headers.
//
// Reading and writing are overloads of json_read / json_write in namespace
// pavrel, so that record types found by argument-dependent lookup plug into
// the generic record, list and enum code below.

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

namespace pavrel {

using JsonValue = nlohmann::json;
// The fault description, or nothing.
using JsonStatus = std::expected<void, std::string>;

inline std::unexpected<std::string> json_fault(std::string text) { return std::unexpected(std::move(text)); }

// Objects and arrays nest at most this deep; opening one more is a fault.
inline constexpr std::size_t kJsonDepthLimit = 127;

// Reads one JSON text: blanks around the value are allowed, nothing else.
// Syntax faults are described as "<what> at line L column C".
std::expected<JsonValue, std::string> json_parse(std::string_view text);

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

// What was found: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string json_found(const JsonValue& value);
std::string json_invalid_type(const JsonValue& value, std::string_view expected);
std::string json_missing_field(std::string_view key);
// "unknown variant `x`, expected ..." listing the known names.
std::string json_unknown_variant(std::string_view name, std::span<const std::string_view> known);
// A text shown inside a description: control characters escaped, cut when long.
std::string json_quoted_for_fault(std::string_view text);

// ---- values ----

JsonStatus json_read(const JsonValue& v, std::uint8_t& out);
JsonStatus json_read(const JsonValue& v, std::uint16_t& out);
JsonStatus json_read(const JsonValue& v, std::uint32_t& out);
JsonStatus json_read(const JsonValue& v, std::uint64_t& out);
JsonStatus json_read(const JsonValue& v, std::int32_t& out);
JsonStatus json_read(const JsonValue& v, std::int64_t& out);
JsonStatus json_read(const JsonValue& v, double& out);
JsonStatus json_read(const JsonValue& v, bool& out);
JsonStatus json_read(const JsonValue& v, std::string& out);
// Canonical padded standard base64 only.
JsonStatus json_read(const JsonValue& v, Bytes& out);
JsonStatus json_read_fixed_bytes(const JsonValue& v, std::span<std::uint8_t> out);
template <std::size_t N>
JsonStatus json_read(const JsonValue& v, std::array<std::uint8_t, N>& out) {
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
JsonStatus json_read(const JsonValue& v, std::vector<T>& out) {
  if (!v.is_array()) return json_fault(json_invalid_type(v, "a sequence"));
  std::vector<T> list;
  list.reserve(v.size());
  for (const auto& element : v) {
    T item{};
    if (auto status = json_read(element, item); !status) return status;
    list.push_back(std::move(item));
  }
  out = std::move(list);
  return {};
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
JsonStatus json_read_member(const JsonValue& v, M& out) {
  if constexpr (IsOptional<M>::value) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    typename M::value_type inner{};
    if (auto status = json_read(v, inner); !status) return status;
    out = std::move(inner);
    return {};
  } else {
    return json_read(v, out);
  }
}

// Reads a record from its object (or, where allowed, its array) form, or the
// field object of a variant when `variant_body` is set. Type faults of present
// members come before a missing member, as the fields are read in order.
template <class T>
JsonStatus json_read_record(const JsonValue& v, T& out, bool variant_body = false) {
  using Schema = JsonSchema<T>;
  constexpr auto& fields = Schema::fields;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  const bool as_array = !variant_body && Schema::array_form && v.is_array();
  if (!v.is_object() && !as_array) {
    return json_fault(json_invalid_type(
        v, variant_body ? std::string("struct variant") : "struct " + std::string(Schema::name)));
  }
  std::optional<std::string> missing;
  JsonStatus status;
  std::size_t index = 0;
  auto one = [&](const auto& field) {
    const std::size_t position = index++;
    if (!status) return;
    using M = std::remove_cvref_t<decltype(out.*(field.member))>;
    const bool optional = IsOptional<M>::value || !field.required;
    const JsonValue* member = nullptr;
    if (as_array) {
      if (position < v.size()) member = &v[position];
    } else if (auto it = v.find(field.key); it != v.end()) {
      member = &*it;
    }
    if (member == nullptr) {
      if (!optional && !missing) {
        missing = as_array ? "invalid length " + std::to_string(v.size()) + ", expected struct " +
                                 std::string(Schema::name) + " with " + std::to_string(count) +
                                 (count == 1 ? " element" : " elements")
                           : json_missing_field(field.key);
      }
      return;
    }
    status = json_read_member(*member, out.*(field.member));
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, fields);
  if (!status) return status;
  if (missing) return json_fault(std::move(*missing));
  if (as_array && v.size() > count) {
    return json_fault("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
  }
  return {};
}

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

// ---- enums whose variants carry fields ----

// The names of a variant type's alternatives, from their schemas.
template <class Variant>
struct JsonVariantNames;
template <class... Alts>
struct JsonVariantNames<std::variant<Alts...>> {
  static constexpr std::array<std::string_view, sizeof...(Alts)> names{JsonSchema<Alts>::name...};
};

// Reads `body` as the fields of alternative `index` of the variant.
template <class Variant, std::size_t... I>
JsonStatus json_read_alternative(const JsonValue& body, std::size_t index, Variant& out,
                                 std::index_sequence<I...>) {
  JsonStatus status = json_fault("unknown variant");
  auto one = [&](auto constant) {
    constexpr std::size_t i = decltype(constant)::value;
    if (i != index) return;
    std::variant_alternative_t<i, Variant> alternative{};
    status = json_read_record(body, alternative, true);
    if (status) out.template emplace<i>(std::move(alternative));
  };
  (one(std::integral_constant<std::size_t, I>{}), ...);
  return status;
}

template <std::size_t N>
std::optional<std::size_t> json_variant_index(const std::array<std::string_view, N>& names,
                                              std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// The one-key object form's frame, shared by every reader of it: a bare
// name is refused, then the single key is looked up (`lookup` gives its
// index among `names`, or nothing) and its body read by `read_at`; a name
// not found goes to `on_unknown`.
template <class Lookup, class ReadAt, class OnUnknown>
JsonStatus json_read_one_key(const JsonValue& v, std::span<const std::string_view> names, Lookup&& lookup,
                             ReadAt&& read_at, OnUnknown&& on_unknown) {
  if (v.is_string()) {
    const auto& text = v.template get_ref<const std::string&>();
    if (lookup(text)) return json_fault("invalid type: unit variant, expected struct variant");
    return json_fault(json_unknown_variant(text, names));
  }
  if (!v.is_object()) return json_fault(json_invalid_type(v, "string or map"));
  if (v.size() != 1) return json_fault("invalid value: map, expected map with a single key");
  const auto it = v.begin();
  const std::optional<std::size_t> index = lookup(it.key());
  if (!index) return on_unknown(it.key());
  return read_at(*index, it.value());
}

// The one-key object form, for enums nested in a message: an unknown name is
// a fault here (only a whole message falls back to Unknown).
template <class Variant>
JsonStatus json_read_variant(const JsonValue& v, Variant& out) {
  constexpr auto& names = JsonVariantNames<Variant>::names;
  return json_read_one_key(
      v, names, [](std::string_view name) { return json_variant_index(names, name); },
      [&](std::size_t index, const JsonValue& body) {
        return json_read_alternative(body, index, out, std::make_index_sequence<names.size()>{});
      },
      [](std::string_view name) { return JsonStatus(json_fault(json_unknown_variant(name, names))); });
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
