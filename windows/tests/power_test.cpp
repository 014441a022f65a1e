#include "pavrel/windows/power.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pavrel/testing/recording_power_calls.hpp"

namespace pavrel::win::power_test {
namespace {

using testing::RecordingPowerCalls;

using Calls = std::vector<std::string>;

TEST(StayAwake, HoldsDisplayAndSystemUntilReleased) {
  RecordingPowerCalls power;
  auto request = stay_awake("One of this PC's windows is open on another computer.", power);
  ASSERT_TRUE(request.has_value());
  EXPECT_TRUE(request->system_required());
  EXPECT_EQ(power.open.begin()->second, "One of this PC's windows is open on another computer.");
  EXPECT_EQ(power.set.size(), 2u);
  EXPECT_EQ(power.nudges, 1);
  request->release();
  request->release();
  EXPECT_TRUE(power.set.empty());
  EXPECT_TRUE(power.open.empty());
  EXPECT_EQ(power.calls, (Calls{"create", "set display", "set system", "clear display", "clear system", "close"}))
      << "released once";
}

TEST(StayAwake, RefusalsAsThePowerCallsGiveThem) {
  struct Case {
    const char* what;
    bool refuse_create, refuse_display, refuse_system;
    std::optional<std::string> error;
    Calls calls;
  } const cases[] = {
      {"no request at all", true, false, false, "Call not implemented.", {"create"}},
      {"display refused", false, true, false, "Access is denied.", {"create", "set display", "close"}},
      {"system refused",
       false,
       false,
       true,
       std::nullopt,
       {"create", "set display", "set system", "clear display", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPowerCalls power;
    power.refuse_create = c.refuse_create;
    power.refuse_display = c.refuse_display;
    power.refuse_system = c.refuse_system;
    {
      auto request = stay_awake("reason", power);
      if (c.error) {
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error(), *c.error);
        EXPECT_EQ(power.nudges, 0);
      } else {
        ASSERT_TRUE(request.has_value());
        EXPECT_FALSE(request->system_required());
      }
    }  // dropping a request releases it
    EXPECT_TRUE(power.open.empty()) << "nothing stays held";
    EXPECT_EQ(power.calls, c.calls);
  }
}

TEST(StayAwake, TwoHoldersAreIndependent) {
  RecordingPowerCalls power;
  auto capture = stay_awake("One of this PC's windows is open on another computer.", power);
  auto setting = stay_awake("Sharing keeps this PC awake.", power);
  ASSERT_TRUE(capture && setting);
  EXPECT_EQ(power.open.size(), 2u);
  capture->release();
  ASSERT_EQ(power.open.size(), 1u);
  EXPECT_EQ(power.open.begin()->second, "Sharing keeps this PC awake.");
  EXPECT_EQ(power.set.size(), 2u) << "the other request stays in force";

  PowerRequest moved = std::move(*setting);
  setting->release();
  EXPECT_EQ(power.open.size(), 1u) << "a moved-from request holds nothing";
  moved.release();
  EXPECT_TRUE(power.open.empty());
}

TEST(OnMainsPower, OnlyAKnownBatteryIsNot) {
  struct Case {
    std::optional<std::uint8_t> ac_line;
    bool mains;
  } const cases[] = {{std::nullopt, true}, {0, false}, {1, true}, {255, true}};
  for (const Case& c : cases) {
    RecordingPowerCalls power;
    power.ac_line = c.ac_line;
    EXPECT_EQ(on_mains_power(power), c.mains) << (c.ac_line ? int(*c.ac_line) : -1);
  }
}

}  // namespace
}  // namespace pavrel::win::power_test
