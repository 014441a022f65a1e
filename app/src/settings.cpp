#include "pavrel/app/settings.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "pavrel/app/app_state.hpp"
#include "pavrel/app/host_slot.hpp"
#include "pavrel/app/worker.hpp"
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

std::string sharing_turned_off_reason(std::string_view name) {
  return "Sharing was turned off on " + std::string(name) + ".";
}

std::string sharing_restarted_reason(std::string_view name) {
  return "Sharing restarted on " + std::string(name) + ".";
}

namespace {

// Sets the field and writes the whole record under "settings"; whether the
// file was written. The new value stays in memory either way.
bool set_and_save(App& app, bool Settings::*member, bool on) {
  auto held = app.settings.lock();
  (*held).*member = on;
  return save_settings(*held, app.data_folder).has_value();
}

}  // namespace

void set_sharing(App& app, bool on) {
  // A failed write still restarts: the switch must take effect now, whatever
  // the next start will read.
  (void)set_and_save(app, &Settings::sharing, on);
  restart_sharing(app, sharing_turned_off_reason(app.name));
}

void set_allow_web(App& app, bool on) {
  const bool saved = set_and_save(app, &Settings::allow_web, on);
  // Turning the web off must reach the relay even when the file could not
  // be written: otherwise the status would show it off while browsers are
  // still served.
  if (saved || !on) restart_sharing(app, sharing_restarted_reason(app.name));
}

void set_swap(App& app, bool on) {
  if (!set_and_save(app, &Settings::swap_command_and_control, on)) return;
  const bool host_on = app.host_status->with([](HostStatus& s) { return s.state.is<HostStateKinds::On>(); });
  if (host_on) restart_sharing(app, sharing_restarted_reason(app.name));
}

void set_stay_awake(App& app, bool on) {
  if (set_and_save(app, &Settings::stay_awake, on)) apply_stay_awake(app);
}

std::expected<void, std::string> set_start_at_sign_in(App& app, bool on) {
  const std::string refused = "This computer wouldn't change that: ";
  if (on) {
    auto path = app.program_path();
    if (!path) return std::unexpected(refused + path.error());
    if (auto done = app.registry->enable(*path); !done) return std::unexpected(refused + done.error());
  } else {
    if (auto done = app.registry->disable(); !done) return std::unexpected(refused + done.error());
  }
  auto held = app.settings.lock();
  held->start_at_sign_in = on;
  if (auto saved = save_settings(*held, app.data_folder); !saved) {
    return std::unexpected("Pavrel couldn't keep that: " + saved.error().message());
  }
  return {};
}

}  // namespace pavrel::app
