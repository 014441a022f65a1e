#pragma once
// The sink of a record read straight into its fields by its schema
// (json_form.hpp), from its object form or, where the schema allows, from
// an array of its fields. So a message costs memory for what it holds, not
// for what its text could spell, and a value of the wrong shape is
// abandoned at once. The fault it reports is the one that reading the whole
// value in the order of the record's fields would meet first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json_form.hpp"
#include "json_sink_slot.hpp"
#include "list_sink.hpp"
#include "optional_sink.hpp"
#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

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
    clear_fault();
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

}  // namespace pavrel
