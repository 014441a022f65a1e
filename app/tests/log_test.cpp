// The log's lines: the format, control characters that cannot forge a line,
// and a log that cannot be opened dropping everything.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pavrel/app/log.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::log_test {
namespace {

TEST(AppLogTest, ALineIsTheSecondsABlankAndTheMessageWithNothingThatBreaksIt) {
  struct Row {
    std::uint64_t seconds;
    std::string message;
    std::string line;
  };
  const std::vector<Row> rows = {
      {1'700'000'000, "Pavrel started", "1700000000 Pavrel started\n"},
      {0, "", "0 \n"},
      {5, "Viewer\n9 Pavrel started", "5 Viewer\xef\xbf\xbd" "9 Pavrel started\n"},
      {5, "a\rb\tc\x7f", "5 a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd\n"},
      {5, "C1 \xc2\x85 and U+2028 \xe2\x80\xa8", "5 C1 \xef\xbf\xbd and U+2028 \xef\xbf\xbd\n"},
      {5, "bad \xff byte", "5 bad \xef\xbf\xbd byte\n"},
      {5, "Caf\xc3\xa9", "5 Caf\xc3\xa9\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(log_line(row.seconds, row.message), row.line);
}

TEST(AppLogTest, LinesAreAppendedToWhatTheFileHeld) {
  pavrel::testing::TempFolder folder;
  const auto path = folder.path() / kLogName;
  std::ofstream(path, std::ios::binary) << "earlier\n";
  auto clock = std::make_shared<ManualClock>(42);
  auto log = Log::open(path, clock);
  ASSERT_TRUE(log->is_open());
  log->write("one");
  clock->advance(std::chrono::seconds(3));
  log->write("two");
  EXPECT_EQ(pavrel::testing::read_file_text(path), "earlier\n42 one\n45 two\n");
}

TEST(AppLogTest, AnOpenLogCanBeRemovedByOthersAndGoesOnWithoutFailing) {
  pavrel::testing::TempFolder folder;
  const auto path = folder.path() / kLogName;
  auto log = Log::open(path, std::make_shared<ManualClock>(1));
  log->write("before");
  EXPECT_EQ(pavrel::testing::read_file_text(path), "1 before\n");
  std::error_code error;
  EXPECT_TRUE(std::filesystem::remove(path, error)) << error.message();
  log->write("after");
  EXPECT_TRUE(log->is_open());
}

TEST(AppLogTest, ALogThatCannotBeOpenedDropsEveryLine) {
  pavrel::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path() / kLogName);
  auto log = Log::open(folder.path() / kLogName, std::make_shared<ManualClock>());
  EXPECT_FALSE(log->is_open());
  log->write("lost");
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / kLogName));
}

}  // namespace
}  // namespace pavrel::app::log_test
