// Waiting for a child process: the exit code once it ends (also when it ends
// while the wait sleeps), nothing at the deadline while it still runs, and
// 128 plus the signal for a child that a signal ended.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pavrel/testing/process.hpp"

namespace pavrel::process_test {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 30s;

std::optional<int> run_to_end(const std::string& script) {
  auto child = testing::ChildProcess::spawn("/bin/sh", {"-c", script});
  EXPECT_TRUE(child.has_value());
  if (!child) return std::nullopt;
  return child->wait_until(std::chrono::steady_clock::now() + kPatience);
}

TEST(ChildProcess, WaitGivesHowTheChildEnded) {
  struct Case {
    const char* script;
    int code;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      // Ends while the wait sleeps: the wait wakes for it, not at its deadline.
      {"sleep 0.2; exit 5", 5},
      {"kill -9 $$", 128 + 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(run_to_end(c.script), c.code);
  }
}

TEST(ChildProcess, ARunningChildIsNotWaitedForPastTheDeadline) {
  auto child = testing::ChildProcess::spawn("/bin/sleep", {"30"});
  ASSERT_TRUE(child.has_value());
  EXPECT_FALSE(child->wait_until(std::chrono::steady_clock::now()).has_value());
  EXPECT_FALSE(child->wait_until(std::chrono::steady_clock::now() + 20ms).has_value());
  child->kill();
  EXPECT_EQ(child->wait_until(std::chrono::steady_clock::now() + kPatience), 128 + 9);
  // The code is kept: asking again answers at once.
  EXPECT_EQ(child->wait_until(std::chrono::steady_clock::now()), 128 + 9);
}

}  // namespace
}  // namespace pavrel::process_test
