// What the app does with each kind of host report: its log line, the status
// and whether the tray is asked to refresh.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/app/host_slot.hpp"
#include "pavrel/app/shell_cell.hpp"
#include "pavrel/app/status_notifier.hpp"
#include "pavrel/testing/app/fake_shell.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::host_activity_report_test {
namespace {

TEST(HostActivityReportTest, EachKindWritesItsLineAndRefreshesTheTrayOnlyWhenTheStatusChanged) {
  struct Row {
    HostActivity activity;
    std::optional<std::string> line;
    std::size_t refreshes;
  };
  const std::vector<Row> rows = {
      {HostActivity::Connected{"Viewer", Platform::windows}, "Viewer connected (windows)", 1},
      {HostActivity::Left{"Viewer"}, "Viewer left", 1},
      {HostActivity::ConnectionFailed{"The handshake failed."}, "A connection failed: The handshake failed.", 0},
      {HostActivity::StreamOpened{"Notes", 3}, "Stream 3 opened", 1},
      {HostActivity::StreamEnded{std::nullopt, 3}, "Stream 3 closed by the viewer", 1},
      {HostActivity::FrameSent{100, 3, true}, std::nullopt, 0},
      {HostActivity::TitleBar{}, std::nullopt, 0},
      {HostActivity::InputRefused{3, InputRefusal::covered}, std::nullopt, 0},
      {HostActivity::InputRefused{3, InputRefusal::covered, 40},
       "Stream 3: input refused (Covered); 40 more alike since the last line", 0},
      {HostActivity::Clipboard{TransferDirection::sent, {"text"}}, std::nullopt, 0},
      {HostActivity::Files{TransferDirection::received, 2, 10, std::nullopt}, std::nullopt, 0},
  };
  for (const auto& row : rows) {
    pavrel::testing::TempFolder folder;
    auto log = Log::open(folder.path() / kLogName, std::make_shared<ManualClock>(7));
    auto status = std::make_shared<SharedHostStatus>("status");
    auto shell = std::make_shared<testing::FakeShell>();
    ASSERT_TRUE(shell->create_tray({}, {}));
    auto cell = std::make_shared<ShellCell>();
    cell->fill(shell);
    report_host_activity(*log, *status, StatusNotifier(cell, status), row.activity);
    std::ifstream in(folder.path() / kLogName);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto expected_line = row.line ? *row.line : row.activity.text();
    EXPECT_EQ(text, expected_line ? "7 " + *expected_line + "\n" : "");
    EXPECT_EQ(shell->tray_tooltips().size(), row.refreshes);
  }
}

TEST(HostActivityReportTest, BeforeTheShellIsThereNothingIsPosted) {
  auto status = std::make_shared<SharedHostStatus>("status");
  auto log = Log::closed(std::make_shared<ManualClock>());
  report_host_activity(*log, *status, StatusNotifier(std::make_shared<ShellCell>(), status),
                       HostActivity::Connected{"Viewer", Platform::windows});
  EXPECT_EQ(status->lock()->viewers, std::vector<std::string>{"Viewer"});
}

}  // namespace
}  // namespace pavrel::app::host_activity_report_test
