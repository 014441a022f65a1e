// The five switches with what each writes and restarts, and start at
// sign-in through a registry double. The App's sharing thread
// (start_thread) runs the restarts, so these run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pavrel/app/settings_file.hpp"
#include "pavrel/app/settings_switches.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/app/test_app.hpp"

namespace pavrel::app::settings_switches_test {
namespace {

using testing::make_test_app;

// The setters: what each writes and what it restarts, with the folder
// writable or not (a file stands where the data folder should be).
TEST(SettingsSwitchesTest, EachSwitchKeepsItsValueAndRestartsAsItsRowSays) {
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

TEST(SettingsSwitchesTest, StartAtSignInChangesTheRegistryFirstAndSaysWhyNot) {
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

TEST(SettingsSwitchesTest, StartAtSignInWithAFailedSaveKeepsTheRegistryChangeAndTheValue) {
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

}  // namespace
}  // namespace pavrel::app::settings_switches_test
