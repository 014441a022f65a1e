// The openers over a recording shell: one window per label, restored before
// it is focused, Help's topic as its address or as an event to an open
// Help page, a failed build left without a trace. The App's worker is not
// started, but the App itself keeps threads (start_thread), so this runs
// under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/app/help_topics.hpp"
#include "pavrel/app/window_openers.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::window_openers_test {
namespace {

using Calls = std::vector<std::string>;

TEST(HelpTopicsTest, ValidTopicsAndTheirAddresses) {
  struct Row {
    std::optional<std::string> topic;
    bool valid;
    std::string url;
  };
  const Row rows[] = {
      {"sharing", true, "help.html#sharing"},
      {"getting-started", true, "help.html#getting-started"},
      {"a0-9z", true, "help.html#a0-9z"},
      {"-", true, "help.html#-"},
      {"Sharing", false, "help.html"},
      {"", false, "help.html"},
      {"shar ing", false, "help.html"},
      {"a#b", false, "help.html"},
      {"a/b", false, "help.html"},
      {"caf\xc3\xa9", false, "help.html"},
      {std::string("a\0b", 3), false, "help.html"},
      {std::nullopt, false, "help.html"},
  };
  for (const auto& row : rows) {
    if (row.topic) {
      EXPECT_EQ(valid_help_topic(*row.topic), row.valid) << *row.topic;
    }
    EXPECT_EQ(help_url(row.topic), row.url);
  }
}

TEST(AppWindowsTest, OpeningTwiceBuildsOnceAndAMinimisedWindowIsRestoredBeforeFocus) {
  testing::FakeShell shell;
  open_app_window(shell, kSettingsWindow);
  open_app_window(shell, kSettingsWindow);
  shell.minimise(kSettingsWindow);
  open_app_window(shell, kSettingsWindow);
  EXPECT_EQ(shell.window_calls(), (Calls{"build settings index.html", "focus settings", "focus settings",
                                         "restore settings", "focus settings"}));
  EXPECT_EQ(shell.windows(), Calls{"settings"});
}

TEST(AppWindowsTest, EachLabelBuildsItsOwnPageAndAnUnknownLabelNothing) {
  testing::FakeShell shell;
  for (const auto label : {kPickerWindow, kJoinWindow, kHelpWindow}) open_app_window(shell, label);
  open_app_window(shell, "other");
  EXPECT_EQ(shell.window_calls(), (Calls{"build picker picker.html", "focus picker", "build join join.html",
                                         "focus join", "build help help.html", "focus help"}));
}

TEST(AppWindowsTest, HelpTopicBuildsAtTheTopicOrSendsItOnlyToAnOpenHelpAndOnlyWhenValid) {
  struct Row {
    std::optional<std::string> topic;
    bool open;
    Calls calls;
  };
  const Row rows[] = {
      {"sharing", false, {"build help help.html#sharing", "focus help"}},
      {"sharing", true, {"event help {\"event\":\"help-topic\",\"payload\":\"sharing\"}", "focus help"}},
      {"Sharing", false, {"build help help.html", "focus help"}},
      {"Sharing", true, {"focus help"}},
      {"", true, {"focus help"}},
      {"a#b", false, {"build help help.html", "focus help"}},
      {std::nullopt, true, {"focus help"}},
  };
  for (const auto& row : rows) {
    testing::FakeShell shell;
    Calls before;
    if (row.open) {
      open_app_window(shell, kHelpWindow);
      before = shell.window_calls();
    }
    open_app_window(shell, kHelpWindow, row.topic);
    Calls calls = shell.window_calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before.size()));
    EXPECT_EQ(calls, row.calls) << row.topic.value_or("(none)") << (row.open ? " open" : " closed");
  }
}

TEST(AppWindowsTest, AFailedBuildShowsNothingAndTheNextOpeningTriesAgain) {
  testing::FakeShell shell;
  shell.fail_builds(true);
  open_app_window(shell, kJoinWindow);
  EXPECT_TRUE(shell.window_calls().empty());
  shell.fail_builds(false);
  open_app_window(shell, kJoinWindow);
  EXPECT_EQ(shell.window_calls(), (Calls{"build join join.html", "focus join"}));
}

TEST(AppWindowsTest, TheOpenersPostToTheShellOnceItIsThere) {
  pavrel::testing::TempFolder folder;
  auto made = testing::make_test_app(folder.path());
  show_help_window(*made.app, "files");
  show_settings_window(*made.app);
  show_picker_window(*made.app);
  show_join_window(*made.app);
  EXPECT_EQ(made.shell->windows(), (Calls{"help", "settings", "picker", "join"}));
  EXPECT_EQ(made.shell->window_calls().front(), "build help help.html#files");
  made.app->close();
}

}  // namespace
}  // namespace pavrel::app::window_openers_test
