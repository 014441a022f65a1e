#include "stream_records_json.hpp"

#include "record_sink.hpp"
#include "variant_sink.hpp"

namespace pavrel {

template <>
struct JsonSchema<TitleBar> {
  static constexpr std::string_view name = "TitleBar";
  static constexpr bool array_form = true;
  static constexpr auto fields = std::tuple{
      json_field("band", &TitleBar::band),
      json_field("controls", &TitleBar::controls),
  };
};

#define PAVREL_EMPTY_VARIANT(Type, key)                 \
  template <>                                           \
  struct JsonSchema<Type> {                             \
    static constexpr std::string_view name = key;       \
    static constexpr bool array_form = false;           \
    static constexpr std::tuple<> fields{};             \
  };

PAVREL_EMPTY_VARIANT(SoundState::Playing, "playing")
PAVREL_EMPTY_VARIANT(SoundState::Elsewhere, "elsewhere")
PAVREL_EMPTY_VARIANT(SoundState::Off, "off")
PAVREL_EMPTY_VARIANT(MoveState::Moved, "moved")
PAVREL_EMPTY_VARIANT(MoveState::Home, "home")
#undef PAVREL_EMPTY_VARIANT

template <>
struct JsonSchema<SoundState::Unavailable> {
  static constexpr std::string_view name = "unavailable";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("reason", &SoundState::Unavailable::reason)};
};

template <>
struct JsonSchema<MoveState::Refused> {
  static constexpr std::string_view name = "refused";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("reason", &MoveState::Refused::reason)};
};

JsonSinkPtr json_sink(TitleBar& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const TitleBar& bar) { json_write_record(w, bar); }
JsonSinkPtr json_sink(SoundState& out) { return json_variant_sink(out.value()); }
void json_write(JsonWriter& w, const SoundState& state) { json_write_variant(w, state.value()); }
JsonSinkPtr json_sink(MoveState& out) { return json_variant_sink(out.value()); }
void json_write(JsonWriter& w, const MoveState& state) { json_write_variant(w, state.value()); }

}  // namespace pavrel
