// settings.json read leniently and written byte for byte.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pavrel/app/settings_file.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::settings_file_test {
namespace {

const Settings kDefaults{};
Settings with_sharing_off() {
  Settings s;
  s.sharing = false;
  return s;
}

TEST(SettingsFileTest, TheFileIsReadLenientlyAndAnyFaultGivesAllDefaults) {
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

TEST(SettingsFileTest, AMissingOrUnreadableFileGivesAllDefaults) {
  pavrel::testing::TempFolder temp;
  EXPECT_EQ(load_settings(temp.path() / "none"), kDefaults);
  std::filesystem::create_directories(temp.path() / kSettingsFile);
  EXPECT_EQ(load_settings(temp.path()), kDefaults);
}

TEST(SettingsFileTest, SavingWritesTheLayoutByteForByteAndReadsBack) {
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

TEST(SettingsFileTest, SavingIntoAFolderThatCannotBeMadeGivesTheError) {
  pavrel::testing::TempFolder temp;
  std::ofstream(temp.path() / "file") << "x";
  const auto saved = save_settings(Settings{}, temp.path() / "file");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message().find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace pavrel::app::settings_file_test
