// settings.json read leniently and written byte for byte, the five setters
// with what each restarts, and start at sign-in through a registry double.
// The App's sharing thread (start_thread) runs the restarts, so these run
// under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pavrel/app/settings.hpp"
#include "pavrel/app/startup_value.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/app/test_app.hpp"

namespace pavrel::app::settings_test {
namespace {

using testing::make_test_app;

const Settings kDefaults{};
Settings with_sharing_off() {
  Settings s;
  s.sharing = false;
  return s;
}

TEST(SettingsTest, TheFileIsReadLenientlyAndAnyFaultGivesAllDefaults) {
  struct Row {
    std::string content;
    Settings expected;
  };
  Settings all_flipped{false, false, false, true, true};
  const std::vector<Row> rows = {
      {"\xEF\xBB\xBF{\"sharing\": false}", with_sharing_off()},
      {" \t\r\n{\"sharing\":false}\r\n\t ", with_sharing_off()},
      {"{\"stay_awake\":true,\"allow_web\":true,\"start_at_sign_in\":false,\"swap_command_and_control\":false,"
       "\"sharing\":false}",
       all_flipped},
      {"{\"sharing\": false, \"allow_web\": \"yes\"}", kDefaults},
      {"{\"sharing\": false, \"future\": [1, {\"a\": null}], \"future\": 2, \"sharing_x\": \"q\"}",
       with_sharing_off()},
      {"{\"sharing\": false, \"sharing\": false}", kDefaults},
      {"{\"future\": {\"a\": 1, \"a\": [2]}, \"sharing\": false}", with_sharing_off()},
      {"{\"sharing\": {\"sharing\": false}}", kDefaults},
      {"{\"sharing\": [false]}", kDefaults},
      {"false", kDefaults},
      {"{\"sharing\": null}", kDefaults},
      {"{\"sharing\": 0}", kDefaults},
      {"{}", kDefaults},
      {"null", kDefaults},
      {"[{\"sharing\": false}]", kDefaults},
      {"", kDefaults},
      {"{\"sharing\": false}x", kDefaults},
      {std::string("{\"sharing\": false}\0", 19), kDefaults},
      {"{\"sharing\": false} {}", kDefaults},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"sharing\": false}", kDefaults},
      {std::string("\xFF\xFE{\0\"\0s\0", 8), kDefaults},
      {"{\"sharing\": false", kDefaults},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_settings(row.content), row.expected) << row.content;
}

TEST(SettingsTest, AMissingOrUnreadableFileGivesAllDefaults) {
  pavrel::testing::TempFolder temp;
  EXPECT_EQ(load_settings(temp.path() / "none"), kDefaults);
  std::filesystem::create_directories(temp.path() / kSettingsFile);
  EXPECT_EQ(load_settings(temp.path()), kDefaults);
}

TEST(SettingsTest, SavingWritesTheLayoutByteForByteAndReadsBack) {
  pavrel::testing::TempFolder temp;
  const auto folder = temp.path() / "fresh" / "Pavrel";
  Settings settings;
  settings.stay_awake = true;
  ASSERT_TRUE(save_settings(settings, folder));
  EXPECT_EQ(pavrel::testing::read_file_text(folder / kSettingsFile),
            "{\n"
            "  \"sharing\": true,\n"
            "  \"swap_command_and_control\": true,\n"
            "  \"start_at_sign_in\": true,\n"
            "  \"allow_web\": false,\n"
            "  \"stay_awake\": true\n"
            "}");
  EXPECT_EQ(load_settings(folder), settings);
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.partial"));
}

TEST(SettingsTest, SavingIntoAFolderThatCannotBeMadeGivesTheError) {
  pavrel::testing::TempFolder temp;
  std::ofstream(temp.path() / "file") << "x";
  const auto saved = save_settings(Settings{}, temp.path() / "file");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message().find("(os error "), std::string::npos);
}

// The setters: what each writes and what it restarts, with the folder
// writable or not (a file stands where the data folder should be).
TEST(SettingsTest, EachSwitchKeepsItsValueAndRestartsAsItsRowSays) {
  enum class Setter { sharing, allow_web_on, allow_web_off, swap_host_on, swap_host_off, stay_awake };
  struct Row {
    Setter setter;
    bool writable;
    std::size_t restarts;
  };
  const std::vector<Row> rows = {
      {Setter::sharing, true, 1},       {Setter::sharing, false, 1},
      {Setter::allow_web_on, true, 1},  {Setter::allow_web_on, false, 0},
      {Setter::allow_web_off, true, 1}, {Setter::allow_web_off, false, 1},
      {Setter::swap_host_on, true, 1},  {Setter::swap_host_on, false, 0},
      {Setter::swap_host_off, true, 0}, {Setter::stay_awake, true, 0},
      {Setter::stay_awake, false, 0},
  };
  for (const auto& row : rows) {
    pavrel::testing::TempFolder temp;
    const auto folder = temp.path() / "Pavrel";
    if (!row.writable) std::ofstream(folder) << "x";
    auto made = make_test_app(folder);
    ASSERT_TRUE(made.shell->create_tray({}, {}));
    App& app = *made.app;
    Settings expected;
    if (row.setter == Setter::swap_host_on) {
      app.host_status->with([](HostStatus& s) { s.state = HostState::On{"10.0.0.2", 47900}; });
    }
    switch (row.setter) {
      case Setter::sharing: set_sharing(app, false); expected.sharing = false; break;
      case Setter::allow_web_on: set_allow_web(app, true); expected.allow_web = true; break;
      case Setter::allow_web_off: set_allow_web(app, false); break;
      case Setter::swap_host_on:
      case Setter::swap_host_off: set_swap(app, false); expected.swap_command_and_control = false; break;
      case Setter::stay_awake: set_stay_awake(app, true); expected.stay_awake = true; break;
    }
    app.close();  // the sharing thread has run every restart asked for
    const int row_number = static_cast<int>(&row - rows.data());
    EXPECT_EQ(*app.settings.lock(), expected) << row_number;
    EXPECT_EQ(made.shell->tray_tooltips().size(), row.restarts) << row_number;
    if (row.writable) {
      EXPECT_EQ(load_settings(folder), expected) << row_number;
    }
  }
}

TEST(SettingsTest, StartAtSignInChangesTheRegistryFirstAndSaysWhyNot) {
  pavrel::testing::TempFolder temp;
  const auto folder = temp.path() / "Pavrel";
  auto made = make_test_app(folder);
  App& app = *made.app;

  made.registry->refuse("Access is denied.");
  auto refused = set_start_at_sign_in(app, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This computer wouldn't change that: Access is denied.");
  EXPECT_TRUE(app.settings.lock()->start_at_sign_in);
  EXPECT_FALSE(std::filesystem::exists(folder / kSettingsFile));

  made.registry->refuse(std::nullopt);
  ASSERT_TRUE(set_start_at_sign_in(app, false));
  EXPECT_FALSE(load_settings(folder).start_at_sign_in);
  ASSERT_TRUE(set_start_at_sign_in(app, true));
  EXPECT_TRUE(load_settings(folder).start_at_sign_in);
  EXPECT_EQ(made.registry->calls(),
            (std::vector<std::string>{"disable", "disable", "enable C:/Pavrel/pavrel.exe"}));
}

TEST(SettingsTest, StartAtSignInWithAFailedSaveKeepsTheRegistryChangeAndTheValue) {
  pavrel::testing::TempFolder temp;
  const auto folder = temp.path() / "Pavrel";
  std::ofstream(folder) << "x";
  auto made = make_test_app(folder);
  App& app = *made.app;
  auto kept = set_start_at_sign_in(app, false);
  ASSERT_FALSE(kept);
  EXPECT_TRUE(kept.error().starts_with("Pavrel couldn't keep that: ")) << kept.error();
  EXPECT_NE(kept.error().find(" (os error "), std::string::npos);
  EXPECT_FALSE(app.settings.lock()->start_at_sign_in);
  EXPECT_FALSE(made.registry->run_value_exists());
}

TEST(SettingsTest, TheRunTextQuotesThePathAsGivenAndTheMarkReadsItsLowestBit) {
  const std::u16string path = u"C:\\Program Files\\P\u00e4vrel \u6587\\pavrel.exe";
  EXPECT_EQ(run_value_text(path), u"\"" + path + u"\" --background");
  const auto data = run_value_data(u"C:\\a b\\p.exe");
  const std::u16string text = u"\"C:\\a b\\p.exe\" --background";
  ASSERT_EQ(data.size(), (text.size() + 1) * 2);
  EXPECT_EQ(data[0], '"');
  EXPECT_EQ(data[1], 0);
  EXPECT_EQ(data[data.size() - 2], 0);
  EXPECT_EQ(data[data.size() - 1], 0);
  const auto non_ascii = run_value_data(u"\u00e4");
  EXPECT_EQ(non_ascii[2], 0xE4);
  EXPECT_EQ(non_ascii[3], 0x00);

  struct Row {
    std::optional<std::vector<std::uint8_t>> mark;
    bool on;
  };
  const std::vector<Row> rows = {
      {std::nullopt, true},
      {std::vector<std::uint8_t>{}, true},
      {std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {std::vector<std::uint8_t>{1}, false},
      {std::vector<std::uint8_t>{0xFE, 1}, true},
  };
  for (const auto& row : rows) {
    std::optional<std::span<const std::uint8_t>> mark;
    if (row.mark) mark = std::span<const std::uint8_t>(*row.mark);
    EXPECT_EQ(approved_for_start(mark), row.on);
  }
}

}  // namespace
}  // namespace pavrel::app::settings_test
