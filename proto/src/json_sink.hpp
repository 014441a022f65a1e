#pragma once
// Reading JSON straight into typed records through the sinks of
// pavrel/proto/json_reader.hpp. So a message costs memory for what it holds,
// not for what its text could spell, and a value of the wrong shape is
// abandoned at once.
//
// The same sinks read an already parsed value (json_read), so there is one
// reader per record whichever way its JSON arrives. The fault a sink reports
// is the one that reading the whole value in the order of the record's
// fields would meet first.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json_form.hpp"
#include "pavrel/proto/json_reader.hpp"

namespace pavrel {

// Plain reading with nesting limited to `depth_limit` (at most
// kJsonDepthMost); `too_deep` tells whether that limit stopped it.
JsonStatus json_parse_limited(std::string_view text, JsonSink& sink, std::size_t depth_limit, bool& too_deep);

// Clears a sink's fault before it reads again. Mostly there is none: then
// nothing is made or destroyed, where assigning an empty status would make
// a temporary and move it in.
[[gnu::always_inline]] inline void json_clear_fault(JsonStatus& status) {
  if (!status) [[unlikely]] status = JsonStatus();
}

// ---- sinks for values with a plain reader ----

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
      json_clear_fault(status_);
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
    json_clear_fault(status_);
    return true;
  }

 private:
  static constexpr bool kInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;
  void take(T value) {
    out_ = value;
    json_clear_fault(status_);
  }
  T& out_;
};

template <class T>
class ListSink;
template <class T>
class OptionalSink;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// The sink for any value. Records, variants and the types with a JSON form
// of their own declare a `json_sink` overload (record_json.hpp); lists,
// optionals and plain values are handled here.
template <class T>
JsonSinkPtr json_sink(T& out) {
  if constexpr (IsOptional<T>::value) {
    return std::make_unique<OptionalSink<typename T::value_type>>(out);
  } else if constexpr (IsVector<T>::value && !std::is_same_v<T, Bytes>) {
    return std::make_unique<ListSink<typename T::value_type>>(out);
  } else {
    return std::make_unique<ScalarSink<T>>(out);
  }
}

// The sink of a type that can be held in place, inside the sink of what
// contains it, so that reading a field or an element allocates no sink:
// `type` and `make(T&)`. Plain numbers and texts have one; a type with a
// fixed form of its own may declare one (record_json.hpp) where every
// reader of a record holding it sees it.
template <class T>
struct JsonInlineSink {};
template <class T>
  requires(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
struct JsonInlineSink<T> {
  using type = ScalarSink<T>;
  static type make(T& out) { return type(out); }
};

// Where a container keeps the sink of one field or element, made with the
// place the value goes: a sink held in place when the type has an inline
// one, else one made when a value first shows up; either is restarted for
// each later value.
template <class T>
class JsonSinkSlot {
 public:
  explicit JsonSinkSlot(T& out) : out_(out) {}
  JsonSink* start() {
    if (!sink_ || !sink_->restart()) sink_ = json_sink(out_);
    return sink_.get();
  }

 private:
  T& out_;
  JsonSinkPtr sink_;
};
template <class T>
  requires requires { typename JsonInlineSink<T>::type; }
class JsonSinkSlot<T> {
 public:
  explicit JsonSinkSlot(T& out) : sink_(JsonInlineSink<T>::make(out)) {}
  JsonSink* start() {
    sink_.restart();
    return &sink_;
  }

 private:
  typename JsonInlineSink<T>::type sink_;
};

// Absent when null, else the inner value.
template <class T>
class OptionalSink final : public JsonSink {
 public:
  explicit OptionalSink(std::optional<T>& out) : out_(out), slot_(value_) {}
  void scalar(const JsonValue& v) override {
    if (v.is_null()) {
      out_.reset();
      return;
    }
    start()->scalar(v);
    finish();
  }
  void string(std::string_view text) override {
    start()->string(text);
    finish();
  }
  void unsigned_number(std::uint64_t n) override {
    start()->unsigned_number(n);
    finish();
  }
  void integer(std::int64_t n) override {
    start()->integer(n);
    finish();
  }
  void floating(double d) override {
    start()->floating(d);
    finish();
  }
  void boolean(bool b) override {
    start()->boolean(b);
    finish();
  }
  void open(bool object) override { start()->open(object); }
  JsonSink* member(std::string_view key) override { return inner_->member(key); }
  JsonSink* element() override { return inner_->element(); }
  void first_element_taken(std::size_t taken, std::size_t left) override { inner_->first_element_taken(taken, left); }
  void close() override {
    inner_->close();
    finish();
  }
  bool restart() override {
    json_clear_fault(status_);
    return true;
  }

 private:
  JsonSink* start() {
    value_ = T{};
    inner_ = slot_.start();
    return inner_;
  }
  void finish() {
    status_ = inner_->status();
    if (status_) out_ = std::move(value_);
  }
  std::optional<T>& out_;
  T value_{};
  JsonSinkSlot<T> slot_;
  JsonSink* inner_ = nullptr;
};

// A sequence read element by element; the first faulty element ends it.
template <class T>
class ListSink final : public JsonSink {
 public:
  explicit ListSink(std::vector<T>& out) : out_(out), slot_(item_) {}
  void scalar(const JsonValue& v) override { fail_type(v, "a sequence"); }
  void open(bool object) override {
    if (object) fail_container(true, "a sequence");
    else reading_ = true;
  }
  JsonSink* element() override {
    // The element's place is not cleared first: every sink of an element
    // writes the whole value when it reads it without fault, and after a
    // fault the place is never looked at.
    if (!reading_ || !take_last()) return nullptr;
    item_sink_ = slot_.start();
    return item_sink_;
  }
  void first_element_taken(std::size_t taken, std::size_t left) override {
    if (!reading_) return;
    // Room for as many elements as the rest of the text holds at the first
    // one's size, and an eighth more for shorter ones, so that a long list
    // of records is not moved again and again as it grows. The room never
    // takes more memory than the rest of the text, nor more than a bound;
    // a list that ends far shorter gives it back.
    const std::size_t more = std::min({left / taken + left / taken / 8 + 1, left / sizeof(T), kMostRoom});
    (void)take_last(std::max(1 + more, kFirstRoom));
  }
  void close() override {
    if (!reading_ || !take_last()) return;
    if (list_.capacity() - list_.size() > list_.size() + kFirstRoom) list_.shrink_to_fit();
    out_ = std::move(list_);
  }
  bool restart() override {
    json_clear_fault(status_);
    list_.clear();
    item_sink_ = nullptr;
    reading_ = false;
    return true;
  }

 private:
  // Keeps the element just read; false once one was faulty. The first one
  // kept takes room for `room` elements.
  bool take_last(std::size_t room = kFirstRoom) {
    JsonSink* const item = std::exchange(item_sink_, nullptr);
    if (item == nullptr) return status_.has_value();
    if (!item->status()) {
      status_ = item->status();
      reading_ = false;
      return false;
    }
    // Lists mostly hold several elements: the first one takes room for a
    // few, sparing the smallest steps of growing one by one.
    if (list_.capacity() == 0) list_.reserve(room);
    list_.push_back(std::move(item_));
    return true;
  }
  static constexpr std::size_t kFirstRoom = 8;
  static constexpr std::size_t kMostRoom = std::max<std::size_t>((std::size_t{64} << 10) / sizeof(T), kFirstRoom);
  std::vector<T>& out_;
  std::vector<T> list_;
  T item_{};
  JsonSinkSlot<T> slot_;
  JsonSink* item_sink_ = nullptr;  // the element being read
  bool reading_ = false;
};

// ---- records ----

// A record from its object form, or (where its schema allows) from an array
// of its fields in order, or as the field object of a variant. Present
// fields are read as they come (a later duplicate key wins); at the end the
// first faulty field in the schema's order decides, then the first missing
// one, then an array that is too long.
template <class T>
class RecordSink final : public JsonSink {
  using Schema = JsonSchema<T>;
  using Fields = std::remove_cvref_t<decltype(Schema::fields)>;
  static constexpr std::size_t kCount = std::tuple_size_v<Fields>;

 public:
  RecordSink(T& out, bool variant_body) : out_(out), variant_body_(variant_body) {}

  void scalar(const JsonValue& v) override { fail_type(v, expected()); }
  void open(bool object) override {
    if (object) {
      mode_ = Mode::object;
    } else if (!variant_body_ && Schema::array_form) {
      mode_ = Mode::array;
    } else {
      fail_container(false, expected());
    }
  }
  JsonSink* member(std::string_view key) override {
    if (mode_ != Mode::object) return nullptr;
    // Members mostly come in the record's own order: the one after the
    // last found is tried first, then all (a record's keys differ).
    if constexpr (kCount == 0) {
      return nullptr;  // a record without fields has no member to read
    } else {
      const std::size_t expected = next_key_;
      if (JsonSink* sink = expected_member(key, std::make_index_sequence<kCount>{})) return sink;
      for (std::size_t i = 0; i < kCount; ++i) {
        if (i != expected && same_key(kKeys[i], key)) return found(i);
      }
      return nullptr;  // a member this record does not have
    }
  }
  JsonSink* element() override {
    if (mode_ != Mode::array) return nullptr;
    const std::size_t index = elements_++;
    return index < kCount ? start_field(index) : nullptr;
  }
  void close() override {
    if (mode_ == Mode::none) return;
    std::optional<std::string> missing;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (fields_[i]) {
        if (!fields_[i]->status()) {
          status_ = fields_[i]->status();
          return;
        }
      } else if (!kMayBeMissing[i] && !missing) {
        missing = mode_ == Mode::array ? "invalid length " + std::to_string(elements_) + ", expected struct " +
                                             std::string(Schema::name) + " with " + std::to_string(kCount) +
                                             (kCount == 1 ? " element" : " elements")
                                       : json_missing_field(kKeys[i]);
      }
    }
    if (missing) return fail(std::move(*missing));
    if (mode_ == Mode::array && elements_ > kCount) {
      return fail("invalid length " + std::to_string(elements_) + ", expected fewer elements in array");
    }
    out_ = std::move(value_);
  }
  bool restart() override {
    json_clear_fault(status_);
    // Made anew in its place rather than assigned a new record: the fields'
    // sinks keep pointing at it, and no temporary is moved in and destroyed.
    if constexpr (std::is_nothrow_default_constructible_v<T>) {
      std::destroy_at(&value_);
      std::construct_at(&value_);
    } else {
      value_ = T{};
    }
    mode_ = Mode::none;
    elements_ = 0;
    next_key_ = 0;
    fields_.fill(nullptr);
    return true;
  }

 private:
  enum class Mode { none, object, array };

  // Keys are a few bytes: compared in place, eight at a time, rather than
  // by a call; the last word is read where it ends, overlapping the one
  // before, so no key is compared byte by byte past its first four.
  [[gnu::always_inline]] static bool same_key(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const auto word8 = [](const char* p) {
      std::uint64_t x = 0;
      std::memcpy(&x, p, 8);
      return x;
    };
    const auto word4 = [](const char* p) {
      std::uint32_t x = 0;
      std::memcpy(&x, p, 4);
      return x;
    };
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 < n; i += 8) {
        if (word8(a.data() + i) != word8(b.data() + i)) return false;
      }
      return word8(a.data() + n - 8) == word8(b.data() + n - 8);
    }
    if (n >= 4) return word4(a.data()) == word4(b.data()) && word4(a.data() + n - 4) == word4(b.data() + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  template <std::size_t... I>
  static constexpr std::array<std::string_view, kCount> keys(std::index_sequence<I...>) {
    return {std::get<I>(Schema::fields).key...};
  }
  template <std::size_t... I>
  static constexpr std::array<bool, kCount> may_be_missing(std::index_sequence<I...>) {
    return {(IsOptional<std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(Schema::fields).member))>>::value ||
             !std::get<I>(Schema::fields).required)...};
  }
  static constexpr auto kKeys = keys(std::make_index_sequence<kCount>{});
  static constexpr auto kMayBeMissing = may_be_missing(std::make_index_sequence<kCount>{});

  template <std::size_t I>
  using FieldType = std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(Schema::fields).member))>;
  template <class Indices>
  struct SlotsOf;
  template <std::size_t... I>
  struct SlotsOf<std::index_sequence<I...>> {
    using type = std::tuple<JsonSinkSlot<FieldType<I>>...>;
  };

  using Slots = typename SlotsOf<std::make_index_sequence<kCount>>::type;

  template <std::size_t... I>
  static Slots make_slots(T& value, std::index_sequence<I...>) {
    return Slots(value.*(std::get<I>(Schema::fields).member)...);
  }
  // Per field, the function that starts its slot.
  using Start = JsonSink* (*)(Slots&);
  template <std::size_t... I>
  static constexpr std::array<Start, kCount> starts(std::index_sequence<I...>) {
    return {[](Slots& slots) { return std::get<I>(slots).start(); }...};
  }
  static constexpr auto kStarts = starts(std::make_index_sequence<kCount>{});

  // The expected member, compared with its key as a constant and its sink
  // started in place: the common path takes no call through a table.
  template <std::size_t... I>
  JsonSink* expected_member(std::string_view key, std::index_sequence<I...>) {
    JsonSink* sink = nullptr;
    (void)((next_key_ == I && (same_key(kKeys[I], key) ? (sink = found_expected<I>(), true) : true)) || ...);
    return sink;
  }
  template <std::size_t I>
  JsonSink* found_expected() {
    next_key_ = I + 1 == kCount ? 0 : I + 1;
    fields_[I] = std::get<I>(slots_).start();
    return fields_[I];
  }
  JsonSink* found(std::size_t index) {
    next_key_ = index + 1 == kCount ? 0 : index + 1;
    return start_field(index);
  }
  JsonSink* start_field(std::size_t index) {
    fields_[index] = kStarts[index](slots_);
    return fields_[index];
  }
  std::string expected() const { return variant_body_ ? std::string("struct variant") : "struct " + std::string(Schema::name); }

  T& out_;
  T value_{};
  bool variant_body_;
  Mode mode_ = Mode::none;
  std::size_t elements_ = 0;
  std::size_t next_key_ = 0;
  // The sinks of the fields present so far; none for a missing one.
  std::array<JsonSink*, kCount> fields_{};
  Slots slots_{make_slots(value_, std::make_index_sequence<kCount>{})};
};

template <class T>
JsonSinkPtr json_record_sink(T& out) {
  return std::make_unique<RecordSink<T>>(out, false);
}

// ---- the one-key object form of a choice among kinds ----

// The key of a one-key object as its members come: the first key, which may
// repeat (the last value wins), until a different one shows there are
// several.
class OneKey {
 public:
  // Whether this member's value is the one to read.
  bool accept(std::string_view key) {
    if (several_) return false;
    if (!name_) name_ = std::string(key);
    if (*name_ == key) return true;
    several_ = true;
    return false;
  }
  // The key once the object closed; none when it had no key or several.
  [[nodiscard]] const std::string* name() const { return name_ && !several_ ? &*name_ : nullptr; }

 private:
  std::optional<std::string> name_;
  bool several_ = false;
};

inline constexpr std::string_view kNotOneKey = "invalid value: map, expected map with a single key";

// What a variant's reader needs of its kinds: their names, the index of a
// name, and a sink for the field object of kind `index` that puts the kind
// into the result once it was read whole.
struct JsonKindsReader {
  std::span<const std::string_view> names;
  std::optional<std::size_t> (*lookup)(std::string_view name);
};

template <class Variant>
class VariantSink : public JsonSink {
 public:
  // `on_unknown` decides about a name that is not one of the kinds: a fault,
  // or a value that stands for it.
  using OnUnknown = JsonStatus (*)(std::string_view name, Variant& out);

  VariantSink(Variant& out, JsonKindsReader kinds, OnUnknown on_unknown)
      : out_(out), kinds_(kinds), on_unknown_(on_unknown) {}

  void scalar(const JsonValue& v) override {
    if (!v.is_string()) return fail_type(v, "string or map");
    const auto& text = v.get_ref<const std::string&>();
    if (kinds_.lookup(text)) return fail("invalid type: unit variant, expected struct variant");
    fail(json_unknown_variant(text, kinds_.names));
  }
  void open(bool object) override {
    if (!object) return fail_container(false, "string or map");
    reading_ = true;
  }
  JsonSink* member(std::string_view key) override {
    if (!reading_ || !key_.accept(key)) {
      body_.reset();  // several keys: decided at the end, nothing more is read
      return nullptr;
    }
    index_ = kinds_.lookup(key);
    if (!index_) return nullptr;  // an unknown kind: its fields are never looked at
    body_ = start_kind(*index_);
    return body_.get();
  }
  void close() override {
    if (!reading_) return;
    const std::string* name = key_.name();
    if (name == nullptr) return fail(std::string(kNotOneKey));
    if (!index_) {
      status_ = on_unknown_(*name, out_);
      return;
    }
    status_ = body_->status();
    if (status_) commit(out_);
  }

 protected:
  // A sink for the fields of kind `index`, read into a value of its own.
  virtual JsonSinkPtr start_kind(std::size_t index) = 0;
  // Puts the kind that was read into the result.
  virtual void commit(Variant& out) = 0;

 private:
  Variant& out_;
  JsonKindsReader kinds_;
  OnUnknown on_unknown_;
  bool reading_ = false;
  OneKey key_;
  std::optional<std::size_t> index_;
  JsonSinkPtr body_;
};

// The kinds of a std::variant whose alternatives have schemas: the first
// `Count` alternatives (a trailing one may stand for unknown kinds).
template <class Variant, std::size_t Count = std::variant_size_v<Variant>>
class SchemaVariantSink final : public VariantSink<Variant> {
 public:
  using VariantSink<Variant>::VariantSink;

 private:
  template <std::size_t... I>
  JsonSinkPtr start(std::size_t index, std::index_sequence<I...>) {
    JsonSinkPtr sink;
    ((index == I ? (sink = start_alternative<I>(), 0) : 0), ...);
    return sink;
  }
  template <std::size_t I>
  JsonSinkPtr start_alternative() {
    auto& value = kind_.template emplace<I>();
    commit_ = [](Kind& kind, Variant& out) { out.template emplace<I>(std::move(std::get<I>(kind))); };
    return std::make_unique<RecordSink<std::variant_alternative_t<I, Variant>>>(value, true);
  }
  JsonSinkPtr start_kind(std::size_t index) override { return start(index, std::make_index_sequence<Count>{}); }
  void commit(Variant& out) override { commit_(kind_, out); }

  using Kind = Variant;
  Kind kind_;
  void (*commit_)(Kind&, Variant&) = nullptr;
};

// The names of a variant type's alternatives, from their schemas, and the
// index of a name among them.
template <class Variant>
struct JsonVariantNames;
template <class... Alts>
struct JsonVariantNames<std::variant<Alts...>> {
  static constexpr std::array<std::string_view, sizeof...(Alts)> names{JsonSchema<Alts>::name...};
  static std::optional<std::size_t> lookup(std::string_view name) { return json_variant_index(names, name); }
};

// The one-key object form, for kinds nested in a message: an unknown name
// is a fault here (only a whole message falls back to Unknown).
template <class Variant>
JsonSinkPtr json_variant_sink(Variant& out) {
  using Names = JsonVariantNames<Variant>;
  return std::make_unique<SchemaVariantSink<Variant>>(
      out, JsonKindsReader{Names::names, &Names::lookup}, [](std::string_view name, Variant&) {
        return JsonStatus(json_fault(json_unknown_variant(name, Names::names)));
      });
}

// Reads an already parsed value through the value's sink.
template <class T>
JsonStatus json_read(const JsonValue& v, T& out) {
  JsonSinkPtr sink = json_sink(out);
  json_replay(v, *sink);
  return sink->status();
}

// Reads one JSON text through the value's sink.
template <class T>
JsonStatus json_read_text(std::string_view text, T& out) {
  JsonSinkPtr sink = json_sink(out);
  return json_parse_into(text, *sink);
}

// ---- small shapes ----

// Whether a value is an object, null, or what else it is; its insides are
// skipped.
class ShapeSink final : public JsonSink {
 public:
  void scalar(const JsonValue& v) override { found_ = v; }
  void open(bool object) override { found_ = object ? JsonValue::object() : JsonValue::array(); }
  // Only the kind of a container is kept, never what it holds.
  [[nodiscard]] const JsonValue& found() const { return found_; }

 private:
  JsonValue found_;
};

// An array of exactly two values, read by the two sinks it holds.
template <class First, class Second>
class PairSink final : public JsonSink {
 public:
  PairSink(First first, Second second) : first_(std::move(first)), second_(std::move(second)) {}
  void scalar(const JsonValue& v) override { fail_type(v, "an array of length 2"); }
  void open(bool object) override {
    if (object) fail_container(true, "an array of length 2");
    else reading_ = true;
  }
  JsonSink* element() override {
    const std::size_t index = elements_++;
    if (!reading_ || index >= 2) return nullptr;
    if (index == 0) return &first_;
    return &second_;
  }
  void close() override {
    if (!reading_) return;
    if (elements_ < 2) return fail("invalid length " + std::to_string(elements_) + ", expected an array of length 2");
    if (!first_.status()) {
      status_ = first_.status();
      return;
    }
    if (!second_.status()) {
      status_ = second_.status();
      return;
    }
    if (elements_ > 2) fail("invalid length " + std::to_string(elements_) + ", expected fewer elements in array");
  }
  bool restart() override {
    json_clear_fault(status_);
    reading_ = false;
    elements_ = 0;
    return first_.restart() && second_.restart();
  }
  [[nodiscard]] bool takes_number_pair() const override { return kNumbers; }
  void number_pair(double first, double second) override {
    if constexpr (kNumbers) {
      open(false);
      first_.floating(first);
      second_.floating(second);
      elements_ = 2;
      close();
    }
  }

 private:
  static constexpr bool kNumbers =
      std::is_same_v<First, ScalarSink<double>> && std::is_same_v<Second, ScalarSink<double>>;
  First first_;
  Second second_;
  bool reading_ = false;
  std::size_t elements_ = 0;
};

// [first, second], two numbers read in place.
using NumberPairSink = PairSink<ScalarSink<double>, ScalarSink<double>>;
inline NumberPairSink number_pair_sink(double& first, double& second) {
  return {ScalarSink<double>(first), ScalarSink<double>(second)};
}

// A name from a fixed list, for kinds without fields of their own: as the
// key of a one-key object whose value is an object that is not looked into,
// {"name":{}}, or (unit kinds) as a bare "name" or {"name":null}.
class NamedKindSink final : public JsonSink {
 public:
  enum class Form { struct_body, unit };
  // `set` is given the index of the name once the value was read whole.
  NamedKindSink(std::span<const std::string_view> names, Form form, std::function<void(std::size_t)> set)
      : names_(names), form_(form), set_(std::move(set)) {}
  void scalar(const JsonValue& v) override;
  void open(bool object) override;
  JsonSink* member(std::string_view key) override;
  void close() override;

 private:
  void choose(const std::string& name);
  std::span<const std::string_view> names_;
  Form form_;
  std::function<void(std::size_t)> set_;
  bool reading_ = false;
  OneKey key_;
  ShapeSink value_;
};

}  // namespace pavrel
