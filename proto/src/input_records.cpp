#include "pavrel/proto/input_records.hpp"

#include <array>

#include "record_json.hpp"

namespace pavrel {

template <>
struct JsonSchema<InputEvent::MouseMove> {
  using T = InputEvent::MouseMove;
  static constexpr std::string_view name = "mouseMove";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("at", &T::at), json_field("modifiers", &T::modifiers)};
};

template <>
struct JsonSchema<InputEvent::MouseDown> {
  using T = InputEvent::MouseDown;
  static constexpr std::string_view name = "mouseDown";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("button", &T::button), json_field("at", &T::at),
                                            json_field("clickCount", &T::clickCount),
                                            json_field("modifiers", &T::modifiers)};
};

template <>
struct JsonSchema<InputEvent::MouseUp> {
  using T = InputEvent::MouseUp;
  static constexpr std::string_view name = "mouseUp";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("button", &T::button), json_field("at", &T::at),
                                            json_field("clickCount", &T::clickCount),
                                            json_field("modifiers", &T::modifiers)};
};

template <>
struct JsonSchema<InputEvent::MouseDrag> {
  using T = InputEvent::MouseDrag;
  static constexpr std::string_view name = "mouseDrag";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("button", &T::button), json_field("at", &T::at),
                                            json_field("modifiers", &T::modifiers)};
};

template <>
struct JsonSchema<InputEvent::Scroll> {
  using T = InputEvent::Scroll;
  static constexpr std::string_view name = "scroll";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      std::tuple{json_field("at", &T::at), json_field("deltaX", &T::deltaX), json_field("deltaY", &T::deltaY),
                 json_field("precise", &T::precise), json_field("modifiers", &T::modifiers)};
};

template <>
struct JsonSchema<InputEvent::Key> {
  using T = InputEvent::Key;
  static constexpr std::string_view name = "key";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("usage", &T::usage), json_field("down", &T::down),
                                            json_field("isRepeat", &T::isRepeat),
                                            json_field("modifiers", &T::modifiers)};
};

template <>
struct JsonSchema<InputEvent::FlagsChanged> {
  using T = InputEvent::FlagsChanged;
  static constexpr std::string_view name = "flagsChanged";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("usage", &T::usage), json_field("modifiers", &T::modifiers)};
};

namespace {
constexpr std::array<std::string_view, 3> kRefusalNames{"covered", "onOtherSpace", "elevated"};
}  // namespace

std::string_view input_refusal_display_name(InputRefusal refusal) {
  switch (refusal) {
    case InputRefusal::covered: return "Covered";
    case InputRefusal::onOtherSpace: return "OnOtherSpace";
    case InputRefusal::elevated: return "Elevated";
  }
  return "Covered";
}

JsonStatus json_read(const JsonValue& v, Point& out) { return json_read_pair(v, out.x, out.y); }
void json_write(JsonWriter& w, const Point& point) { json_write_pair(w, point.x, point.y); }
JsonStatus json_read(const JsonValue& v, Size& out) { return json_read_pair(v, out.width, out.height); }
void json_write(JsonWriter& w, const Size& size) { json_write_pair(w, size.width, size.height); }

JsonStatus json_read(const JsonValue& v, MouseButton& out) {
  std::uint8_t n = 0;
  if (auto status = json_read(v, n); !status) return status;
  out = n == 0 ? MouseButton::Left : n == 1 ? MouseButton::Right : MouseButton::Middle;
  return {};
}

void json_write(JsonWriter& w, MouseButton button) {
  w.number(std::uint64_t{button == MouseButton::Left ? 0U : button == MouseButton::Right ? 1U : 2U});
}

JsonStatus json_read(const JsonValue& v, Modifiers& out) { return json_read(v, out.bits); }
void json_write(JsonWriter& w, const Modifiers& modifiers) { w.number(std::uint64_t{modifiers.bits}); }

JsonStatus json_read(const JsonValue& v, InputEvent& out) { return json_read_variant(v, out.value()); }
void json_write(JsonWriter& w, const InputEvent& event) { json_write_variant(w, event.value()); }

JsonStatus json_read(const JsonValue& v, InputRefusal& out) {
  std::size_t index = 0;
  if (auto status = json_read_bare_variant(v, kRefusalNames, index); !status) return status;
  out = static_cast<InputRefusal>(index);
  return {};
}

void json_write(JsonWriter& w, InputRefusal refusal) {
  json_write_bare_variant(w, kRefusalNames[static_cast<std::size_t>(refusal)]);
}

JsonStatus json_read_bare_variant(const JsonValue& v, std::span<const std::string_view> names, std::size_t& index) {
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::nullopt;
  };
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (find(text)) return json_fault("invalid type: unit variant, expected struct variant");
    return json_fault(json_unknown_variant(text, names));
  }
  if (!v.is_object()) return json_fault(json_invalid_type(v, "string or map"));
  if (v.size() != 1) return json_fault("invalid value: map, expected map with a single key");
  const auto found = find(v.begin().key());
  if (!found) return json_fault(json_unknown_variant(v.begin().key(), names));
  if (!v.begin().value().is_object()) return json_fault(json_invalid_type(v.begin().value(), "struct variant"));
  index = *found;
  return {};
}

void json_write_bare_variant(JsonWriter& w, std::string_view name) {
  w.raw('{');
  w.key(name);
  w.raw("{}}");
}

}  // namespace pavrel
