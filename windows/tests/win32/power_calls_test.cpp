#include <gtest/gtest.h>

#include "pavrel/windows/power.hpp"

namespace pavrel::win::power_calls_test {
namespace {

TEST(SystemPowerCalls, MainsPowerIsRead) {
  // Wine reports mains (AC 1); a Windows test machine on battery would not.
  const auto status = system_power_calls().ac_line_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(on_mains_power(system_power_calls()), *status != 0);
}

TEST(SystemPowerCalls, AStayAwakeRequestOrItsMessage) {
  auto request = stay_awake("Pavrel's tests keep this PC awake.", system_power_calls());
  if (!request) {
    // Wine has no power requests: the refusal is the system's message, as a
    // line of text.
    EXPECT_FALSE(request.error().empty());
    EXPECT_NE(request.error().back(), '\n');
    return;
  }
  request->release();
}

}  // namespace
}  // namespace pavrel::win::power_calls_test
