// Saving the settings on Windows: a failed save says the system's sentence,
// its full stop kept, and the code, as the Settings page shows it. The data
// folder is a file (no folder can be made there), or settings.json is a
// folder (the finished file cannot replace it). The sentences are Wine's
// (Windows says "Access is denied." and "Cannot create a file when that
// file already exists.").

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pavrel/app/settings_file.hpp"
#include "pavrel/app/settings_switches.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::settings_save_test {
namespace {

TEST(SettingsSaveTest, AFailedSaveSaysTheSystemsSentenceAndTheCode) {
  struct Row {
    const char* what;
    bool folder_is_a_file;
    std::string text;
  };
  const Row rows[] = {
      {"the data folder is a file", true, "File already exists. (os error 183)"},
      {"settings.json is a folder", false, "Access denied. (os error 5)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    pavrel::testing::TempFolder temp;
    const auto folder = temp.path() / "Pavrel";
    if (row.folder_is_a_file) {
      std::ofstream(folder) << "x";
    } else {
      std::filesystem::create_directories(folder / kSettingsFile);
    }
    const auto saved = save_settings(Settings{}, folder);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), row.text);
    auto made = testing::make_test_app(folder);
    const auto kept = set_start_at_sign_in(*made.app, false);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), "Pavrel couldn't keep that: " + row.text);
    made.app->close();
  }
}

}  // namespace
}  // namespace pavrel::app::settings_save_test
