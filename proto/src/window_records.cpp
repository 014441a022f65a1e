#include "pavrel/proto/window_records.hpp"

#include "record_json.hpp"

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

std::string_view platform_text(Platform platform) {
  switch (platform) {
    case Platform::macOS: return "macOS";
    case Platform::windows: return "windows";
    case Platform::linux: return "linux";
    case Platform::other: return "other";
  }
  return "other";
}

Platform platform_from_text(std::string_view text) {
  if (text == "macOS") return Platform::macOS;
  if (text == "windows") return Platform::windows;
  if (text == "linux") return Platform::linux;
  return Platform::other;
}

JsonStatus json_read_pair(const JsonValue& v, double& first, double& second) {
  if (!v.is_array()) return json_fault(json_invalid_type(v, "an array of length 2"));
  if (v.size() < 2) return json_fault("invalid length " + std::to_string(v.size()) + ", expected an array of length 2");
  if (auto status = json_read(v[0], first); !status) return status;
  if (auto status = json_read(v[1], second); !status) return status;
  if (v.size() > 2) return json_fault("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
  return {};
}

void json_write_pair(JsonWriter& w, double first, double second) {
  w.raw('[');
  w.number(first);
  w.raw(',');
  w.number(second);
  w.raw(']');
}

// [[x, y], [width, height]]
JsonStatus json_read(const JsonValue& v, Rect& out) {
  if (!v.is_array()) return json_fault(json_invalid_type(v, "an array of length 2"));
  if (v.size() < 2) return json_fault("invalid length " + std::to_string(v.size()) + ", expected an array of length 2");
  Rect rect;
  if (auto status = json_read_pair(v[0], rect.x, rect.y); !status) return status;
  if (auto status = json_read_pair(v[1], rect.width, rect.height); !status) return status;
  if (v.size() > 2) return json_fault("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
  out = rect;
  return {};
}

void json_write(JsonWriter& w, const Rect& rect) {
  w.raw('[');
  json_write_pair(w, rect.x, rect.y);
  w.raw(',');
  json_write_pair(w, rect.width, rect.height);
  w.raw(']');
}

JsonStatus json_read(const JsonValue& v, Platform& out) {
  if (!v.is_string()) return json_fault(json_invalid_type(v, "a string"));
  out = platform_from_text(v.get_ref<const std::string&>());
  return {};
}

void json_write(JsonWriter& w, Platform platform) { w.string(platform_text(platform)); }

JsonStatus json_read(const JsonValue& v, Hello& out) { return json_read_record(v, out); }
void json_write(JsonWriter& w, const Hello& hello) { json_write_record(w, hello); }
JsonStatus json_read(const JsonValue& v, RemoteWindow& out) { return json_read_record(v, out); }
void json_write(JsonWriter& w, const RemoteWindow& window) { json_write_record(w, window); }
JsonStatus json_read(const JsonValue& v, RemoteDisplay& out) { return json_read_record(v, out); }
void json_write(JsonWriter& w, const RemoteDisplay& display) { json_write_record(w, display); }

}  // namespace pavrel
