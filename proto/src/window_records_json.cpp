#include "window_records_json.hpp"

#include <memory>

#include "record_sink.hpp"

namespace pavrel {

template <>
struct JsonSchema<Hello> {
  static constexpr std::string_view name = "Hello";
  static constexpr bool array_form = true;
  static constexpr auto fields = std::tuple{
      json_field("protocolVersion", &Hello::protocolVersion), json_field("machineName", &Hello::machineName),
      json_field("machineID", &Hello::machineID),               json_defaulted("platform", &Hello::platform),
      json_defaulted("capabilities", &Hello::capabilities),
  };
};

template <>
struct JsonSchema<RemoteWindow> {
  static constexpr std::string_view name = "RemoteWindow";
  static constexpr bool array_form = true;
  static constexpr auto fields = std::tuple{
      json_field("id", &RemoteWindow::id),
      json_field("title", &RemoteWindow::title),
      json_field("appName", &RemoteWindow::appName),
      json_field("bundleID", &RemoteWindow::bundleID),
      json_field("pid", &RemoteWindow::pid),
      json_field("frame", &RemoteWindow::frame),
      json_field("layer", &RemoteWindow::layer),
      json_field("isOnScreen", &RemoteWindow::isOnScreen),
      json_defaulted("isOnOtherSpace", &RemoteWindow::isOnOtherSpace),
  };
};

template <>
struct JsonSchema<RemoteDisplay> {
  static constexpr std::string_view name = "RemoteDisplay";
  static constexpr bool array_form = true;
  static constexpr auto fields = std::tuple{
      json_field("id", &RemoteDisplay::id),
      json_field("name", &RemoteDisplay::name),
      json_field("frame", &RemoteDisplay::frame),
      json_field("scale", &RemoteDisplay::scale),
  };
};

JsonSinkPtr json_sink(Rect& out) {
  return std::make_unique<JsonInlineSink<Rect>::type>(JsonInlineSink<Rect>::make(out));
}

void json_write(JsonWriter& w, const Rect& rect) {
  w.raw('[');
  json_write_pair(w, rect.x, rect.y);
  w.raw(',');
  json_write_pair(w, rect.width, rect.height);
  w.raw(']');
}

JsonStatus json_read_scalar(const JsonValue& v, Platform& out) {
  if (!v.is_string()) return json_fault(json_invalid_type(v, "a string"));
  out = platform_from_text(v.get_ref<const std::string&>());
  return {};
}

void json_write(JsonWriter& w, Platform platform) { w.string(platform_text(platform)); }

JsonSinkPtr json_sink(Hello& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const Hello& hello) { json_write_record(w, hello); }
JsonSinkPtr json_sink(RemoteWindow& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const RemoteWindow& window) { json_write_record(w, window); }
JsonSinkPtr json_sink(RemoteDisplay& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const RemoteDisplay& display) { json_write_record(w, display); }

}  // namespace pavrel
