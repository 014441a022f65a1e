// The sharing status: what each host report does to it, what a new state
// keeps, and the viewers as the pages and the tray show them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/app/host_status.hpp"

namespace pavrel::app::host_status_test {
namespace {

HostStatus two_viewers_one_window() {
  HostStatus status;
  status.state = HostState::On{"Desk", 47900};
  status.viewers = {"Viewer", "Other"};
  status.open_windows = 1;
  return status;
}

TEST(HostStatusTest, EachReportKindChangesWhatItShouldAndSaysWhetherTheTrayIsRefreshed) {
  struct Row {
    const char* what;
    HostActivity activity;
    std::vector<std::string> viewers;
    std::size_t open_windows;
    bool refresh;
  };
  const std::vector<Row> rows = {
      {"connected appends, duplicates too", HostActivity::Connected{"Viewer", Platform::windows},
       {"Viewer", "Other", "Viewer"}, 1, true},
      {"left removes the first equal name", HostActivity::Left{"Viewer"}, {"Other"}, 1, true},
      {"left for a stranger changes nothing but refreshes", HostActivity::Left{"viewer"}, {"Viewer", "Other"}, 1, true},
      {"stream opened counts up", HostActivity::StreamOpened{"Notes", 3}, {"Viewer", "Other"}, 2, true},
      {"stream ended counts down", HostActivity::StreamEnded{std::nullopt, 3}, {"Viewer", "Other"}, 0, true},
      {"connection failed", HostActivity::ConnectionFailed{"x"}, {"Viewer", "Other"}, 1, false},
      {"frame sent", HostActivity::FrameSent{100, 3, true}, {"Viewer", "Other"}, 1, false},
      {"title bar", HostActivity::TitleBar{}, {"Viewer", "Other"}, 1, false},
      {"input refused", HostActivity::InputRefused{}, {"Viewer", "Other"}, 1, false},
      {"clipboard", HostActivity::Clipboard{}, {"Viewer", "Other"}, 1, false},
      {"files", HostActivity::Files{}, {"Viewer", "Other"}, 1, false},
  };
  for (const auto& row : rows) {
    HostStatus status = two_viewers_one_window();
    EXPECT_EQ(status.apply(row.activity), row.refresh) << row.what;
    EXPECT_EQ(status.viewers, row.viewers) << row.what;
    EXPECT_EQ(status.open_windows, row.open_windows) << row.what;
  }
}

TEST(HostStatusTest, AnEndedStreamAtZeroStaysAtZero) {
  HostStatus status;
  EXPECT_TRUE(status.apply(HostActivity::StreamEnded{std::nullopt, 1}));
  EXPECT_TRUE(status.apply(HostActivity::StreamEnded{std::string("gone"), 1}));
  EXPECT_EQ(status.open_windows, 0u);
}

TEST(HostStatusTest, EveryStateButOnStartsViewersAndWindowsAfresh) {
  struct Row {
    HostState next;
    bool kept;
    const char* text;
  };
  const std::vector<Row> rows = {
      {HostState::On{"Desk", 47901}, true, "on"},
      {HostState::Off{}, false, "off"},
      {HostState::SignedOut{}, false, "signedout"},
      {HostState::Failed{"Pavrel couldn't listen for connections: x"}, false, "failed"},
  };
  for (const auto& row : rows) {
    HostStatus status = two_viewers_one_window();
    status.set_state(row.next);
    EXPECT_EQ(status.state, row.next);
    EXPECT_EQ(status.viewers.empty(), !row.kept) << row.text;
    EXPECT_EQ(status.open_windows, row.kept ? 1u : 0u) << row.text;
    EXPECT_STREQ(host_state_text(status.state), row.text);
  }
}

TEST(HostStatusTest, ViewerNamesAreSortedByBytesWithoutDuplicates) {
  struct Row {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Row> rows = {
      {{}, {}},
      {{"Viewer", "Viewer"}, {"Viewer"}},
      {{"b", "a", "ab", "a"}, {"a", "ab", "b"}},
      {{"\xc3\xa9t\xc3\xa9", "zed", "Zed"}, {"Zed", "zed", "\xc3\xa9t\xc3\xa9"}},
  };
  for (const auto& row : rows) EXPECT_EQ(viewer_names(row.in), row.out);
}

}  // namespace
}  // namespace pavrel::app::host_status_test
