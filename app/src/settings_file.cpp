// settings.json: its five keys read leniently by one sink over the JSON
// reader, and written in one fixed layout.
#include "pavrel/app/settings_file.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "pavrel/core/atomic_file.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/proto/json_reader.hpp"

namespace pavrel::app {
namespace {

struct Field {
  std::string_view key;
  bool Settings::*member;
};

constexpr std::array<Field, 5> kFields = {{
    {"sharing", &Settings::sharing},
    {"swap_command_and_control", &Settings::swap_command_and_control},
    {"start_at_sign_in", &Settings::start_at_sign_in},
    {"allow_web", &Settings::allow_web},
    {"stay_awake", &Settings::stay_awake},
}};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

const Field* field_named(std::string_view key) {
  for (const auto& field : kFields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

// Reads the top object's five keys, each only once; any other key is
// skipped with its value (repeated or not), so that a key a later version
// adds cannot make this one lose the user's choices. Any fault is a fault
// of the whole file: its texts are never shown.
class SettingsSink final : public JsonSink {
 public:
  void scalar(const JsonValue& /*v*/) override { fail("not a boolean"); }
  void boolean(bool b) override {
    if (field_ == nullptr) return fail("not an object");
    settings_.*(field_->member) = b;
  }
  void open(bool object) override {
    // Only the top value may be a container, and only an object: a field's
    // value that is one is skipped whole once refused.
    if (depth_++ != 0 || !object) fail("not an object");
  }
  JsonSink* member(std::string_view key) override {
    if (depth_ != 1) return nullptr;
    field_ = field_named(key);
    if (field_ == nullptr) return nullptr;
    auto& was_seen = seen_[static_cast<std::size_t>(field_ - kFields.data())];
    if (was_seen) fail("a key given twice");
    was_seen = true;
    return this;
  }
  void close() override { --depth_; }

  [[nodiscard]] const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
  std::array<bool, kFields.size()> seen_{};
  const Field* field_ = nullptr;
  std::size_t depth_ = 0;
};

}  // namespace

std::string settings_text(const Settings& settings) {
  std::string out = "{";
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    out += i == 0 ? "\n  \"" : ",\n  \"";
    out += kFields[i].key;
    out += "\": ";
    out += settings.*(kFields[i].member) ? "true" : "false";
  }
  out += "\n}";
  return out;
}

Settings parse_settings(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  // The JSON reader refuses a mark, so a second one is refused with the
  // file. It takes a zero byte for the end of the text; no valid file holds
  // one.
  if (content.find('\0') != std::string_view::npos) return {};
  SettingsSink sink;
  if (!json_parse_into(content, sink)) return {};
  return sink.settings();
}

Settings load_settings(const std::filesystem::path& data_folder) {
  auto bytes = os::read_file(data_folder / kSettingsFile);
  if (!bytes) return {};
  return parse_settings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::expected<void, IoError> save_settings(const Settings& settings, const std::filesystem::path& data_folder) {
  const std::string text = settings_text(settings);
  return write_file_atomic(data_folder, kSettingsFile,
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace pavrel::app
