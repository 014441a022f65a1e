#include "input_records_json.hpp"

#include <array>

#include "named_kind_sink.hpp"
#include "variant_sink.hpp"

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

// A name of a kind with no fields of its own, written {"name":{}}.
void json_write_bare_variant(JsonWriter& w, std::string_view name) {
  w.raw('{');
  w.key(name);
  w.raw("{}}");
}

}  // namespace

JsonSinkPtr json_sink(Point& out) { return json_pair_sink(out.x, out.y); }
void json_write(JsonWriter& w, const Point& point) { json_write_pair(w, point.x, point.y); }
JsonSinkPtr json_sink(Size& out) { return json_pair_sink(out.width, out.height); }
void json_write(JsonWriter& w, const Size& size) { json_write_pair(w, size.width, size.height); }

JsonStatus json_read_scalar(const JsonValue& v, MouseButton& out) {
  std::uint8_t n = 0;
  if (auto status = json_read_scalar(v, n); !status) return status;
  out = n == 0 ? MouseButton::Left : n == 1 ? MouseButton::Right : MouseButton::Middle;
  return {};
}

void json_write(JsonWriter& w, MouseButton button) {
  w.number(std::uint64_t{button == MouseButton::Left ? 0U : button == MouseButton::Right ? 1U : 2U});
}

JsonStatus json_read_scalar(const JsonValue& v, Modifiers& out) { return json_read_scalar(v, out.bits); }
void json_write(JsonWriter& w, const Modifiers& modifiers) { w.number(std::uint64_t{modifiers.bits}); }

JsonSinkPtr json_sink(InputEvent& out) { return json_variant_sink(out.value()); }
void json_write(JsonWriter& w, const InputEvent& event) { json_write_variant(w, event.value()); }

JsonSinkPtr json_sink(InputRefusal& out) {
  return std::make_unique<NamedKindSink>(kRefusalNames, NamedKindSink::Form::struct_body,
                                         [&out](std::size_t index) { out = static_cast<InputRefusal>(index); });
}

void json_write(JsonWriter& w, InputRefusal refusal) {
  json_write_bare_variant(w, kRefusalNames[static_cast<std::size_t>(refusal)]);
}

}  // namespace pavrel
