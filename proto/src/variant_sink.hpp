#pragma once
// The sink of a choice among kinds with fields of their own, read from
// its one-key object form straight into the kind it names.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json_form.hpp"
#include "one_key.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "record_sink.hpp"

namespace pavrel {

// What a variant's reader needs of its kinds: their names and the index of
// a name. (The sink for a kind's field object is the reader's own:
// VariantSink::start_kind.)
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

}  // namespace pavrel
