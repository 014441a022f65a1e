// pavrel.exe itself, in processes of its own with a temporary LOCALAPPDATA:
// a second start hands over to the first, ends with 0 and writes nothing, so
// the log holds one "Pavrel started" across the two starts.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "pavrel/core/os/process.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::program_test {
namespace {

// Starting Wine processes takes seconds; a working run is far inside this.
constexpr std::chrono::seconds kProcessPatience{60};

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

TEST(ProgramTest, ASecondStartHandsOverEndsWithZeroAndWritesNothing) {
  pavrel::testing::TempFolder folder;
  // The children inherit it: their data folder is inside the test's.
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", folder.path().wstring().c_str()));
  const std::string exe = os::program_folder() + "pavrel.exe";
  const auto log = folder.path() / "Pavrel" / "pavrel.log";

  auto first = os::ChildProcess::spawn(exe, {"--background"});
  ASSERT_TRUE(first.has_value());
  // An outside process: poll its log, bounded.
  const auto give_up = std::chrono::steady_clock::now() + kProcessPatience;
  while (count_of(pavrel::testing::read_file_text(log), "Pavrel started") == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(count_of(pavrel::testing::read_file_text(log), "Pavrel started"), 1u);

  auto second = os::ChildProcess::spawn(exe, {});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->wait_until(std::chrono::steady_clock::now() + kProcessPatience), 0);
  EXPECT_EQ(count_of(pavrel::testing::read_file_text(log), "Pavrel started"), 1u);
  EXPECT_FALSE(first->wait_until(std::chrono::steady_clock::now()).has_value());
  first->kill();
}

}  // namespace
}  // namespace pavrel::app::program_test
