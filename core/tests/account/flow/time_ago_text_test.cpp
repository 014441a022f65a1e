// The "last seen" phrase at each unit's boundaries.

#include "pavrel/core/account/flow/time_ago_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pavrel::time_ago_text_test {
namespace {

TEST(TimeAgoText, CountsWholeUnitsRoundedDown) {
  constexpr std::uint64_t kNow = 1'800'000'000;
  struct Case {
    std::uint64_t elapsed;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "just now"},          {59, "just now"},          {60, "1 minute ago"},    {119, "1 minute ago"},
      {120, "2 minutes ago"},   {3'599, "59 minutes ago"}, {3'600, "1 hour ago"},   {7'199, "1 hour ago"},
      {7'200, "2 hours ago"},   {86'399, "23 hours ago"},  {86'400, "1 day ago"},   {172'799, "1 day ago"},
      {172'800, "2 days ago"},  {3'650 * 86'400ull, "3650 days ago"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    EXPECT_EQ(time_ago_text(kNow - c.elapsed, kNow), c.text);
  }
}

TEST(TimeAgoText, ATimeAfterNowIsJustNow) {
  EXPECT_EQ(time_ago_text(1'800'000'001, 1'800'000'000), "just now");
  EXPECT_EQ(time_ago_text(UINT64_MAX, 0), "just now");
  EXPECT_EQ(time_ago_text(0, UINT64_MAX), std::to_string(UINT64_MAX / 86'400) + " days ago");
}

}  // namespace
}  // namespace pavrel::time_ago_text_test
