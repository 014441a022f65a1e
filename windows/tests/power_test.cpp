#include "pavrel/windows/power.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace pavrel::win {
namespace {

// Power calls that record what is set and refuse on demand.
class RecordingPowerCalls final : public PowerCalls {
 public:
  bool refuse_create = false;
  bool refuse_display = false;
  bool refuse_system = false;
  std::optional<std::uint8_t> ac_line = 1;

  std::map<Handle, std::string> open;            // handle → reason
  std::set<std::pair<Handle, PowerRequestType>> set;
  std::vector<std::string> calls;
  int nudges = 0;

  std::expected<Handle, std::string> create_request(std::string_view reason) override {
    calls.push_back("create");
    if (refuse_create) return std::unexpected(std::string("Call not implemented."));
    const Handle handle = next_++;
    open[handle] = std::string(reason);
    return handle;
  }
  std::expected<void, std::string> set_request(Handle handle, PowerRequestType type) override {
    calls.push_back(type == PowerRequestType::display_required ? "set display" : "set system");
    if ((type == PowerRequestType::display_required && refuse_display) ||
        (type == PowerRequestType::system_required && refuse_system)) {
      return std::unexpected(std::string("Access is denied."));
    }
    set.insert({handle, type});
    return {};
  }
  void clear_request(Handle handle, PowerRequestType type) override {
    calls.push_back(type == PowerRequestType::display_required ? "clear display" : "clear system");
    set.erase({handle, type});
  }
  void close(Handle handle) override {
    calls.push_back("close");
    open.erase(handle);
  }
  void nudge_pointer() override { ++nudges; }
  std::optional<std::uint8_t> ac_line_status() override { return ac_line; }

 private:
  Handle next_ = 100;
};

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
}  // namespace pavrel::win
