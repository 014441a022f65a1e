#include "clipboard_records_json.hpp"

#include <array>

#include "named_kind_sink.hpp"
#include "record_sink.hpp"
#include "variant_sink.hpp"

namespace pavrel {

template <>
struct JsonSchema<ClipboardPayload> {
  static constexpr std::string_view name = "ClipboardPayload";
  static constexpr bool array_form = true;
  static constexpr auto fields = std::tuple{
      json_field("text", &ClipboardPayload::text),
      json_field("rtf", &ClipboardPayload::rtf),
      json_field("html", &ClipboardPayload::html),
      json_field("png", &ClipboardPayload::png),
  };
};

template <>
struct JsonSchema<OfferedFile> {
  static constexpr std::string_view name = "OfferedFile";
  static constexpr bool array_form = true;
  static constexpr auto fields = std::tuple{json_field("name", &OfferedFile::name), json_field("size", &OfferedFile::size)};
};

template <>
struct JsonSchema<FileOffer> {
  static constexpr std::string_view name = "FileOffer";
  static constexpr bool array_form = true;
  static constexpr auto fields =
      std::tuple{json_field("files", &FileOffer::files), json_field("destination", &FileOffer::destination)};
};

template <>
struct JsonSchema<DragAnswer::NotFiles> {
  static constexpr std::string_view name = "notFiles";
  static constexpr bool array_form = false;
  static constexpr std::tuple<> fields{};
};

template <>
struct JsonSchema<DragAnswer::Files> {
  static constexpr std::string_view name = "files";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      std::tuple{json_field("token", &DragAnswer::Files::token), json_field("offer", &DragAnswer::Files::offer)};
};

template <>
struct JsonSchema<DragAnswer::Refused> {
  static constexpr std::string_view name = "refused";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("reason", &DragAnswer::Refused::reason)};
};

namespace {
constexpr std::array<std::string_view, 2> kDestinationNames{"downloads", "clipboard"};
}  // namespace

JsonSinkPtr json_sink(ClipboardPayload& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const ClipboardPayload& payload) { json_write_record(w, payload); }
JsonSinkPtr json_sink(OfferedFile& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const OfferedFile& file) { json_write_record(w, file); }
JsonSinkPtr json_sink(FileOffer& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const FileOffer& offer) { json_write_record(w, offer); }

// The bare name, or a one-member object naming it with null as the value.
JsonSinkPtr json_sink(FileDestination& out) {
  return std::make_unique<NamedKindSink>(kDestinationNames, NamedKindSink::Form::unit,
                                         [&out](std::size_t index) { out = static_cast<FileDestination>(index); });
}

void json_write(JsonWriter& w, FileDestination destination) {
  w.string(kDestinationNames[static_cast<std::size_t>(destination)]);
}

JsonSinkPtr json_sink(DragAnswer& out) { return json_variant_sink(out.value()); }
void json_write(JsonWriter& w, const DragAnswer& answer) { json_write_variant(w, answer.value()); }

}  // namespace pavrel
