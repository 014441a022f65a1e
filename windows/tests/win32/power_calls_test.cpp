// The power calls against the system's own answers, asked here with its
// calls: a request is made where the system makes one (else refused with
// the system's text for its error), each type is set where the system sets
// it, and the request's handle is closed when it is released.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/windows/power.hpp"

namespace pavrel::win::power_calls_test {
namespace {

using testing::format_message;

constexpr char kReason[] = "Pavrel's tests keep this PC awake.";

// What the system does with a request of its own: made or not (and why),
// and whether each type is set on it. Cleared and closed again here.
struct SystemRequest {
  bool made = false;
  DWORD refusal = ERROR_SUCCESS;
  bool display_set = false;
  DWORD display_refusal = ERROR_SUCCESS;
  bool system_set = false;
};

SystemRequest system_request() {
  wchar_t reason[] = L"Pavrel's tests keep this PC awake.";
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  context.Reason.SimpleReasonString = reason;
  SystemRequest answer;
  const HANDLE request = PowerCreateRequest(&context);
  if (request == INVALID_HANDLE_VALUE || request == nullptr) {
    answer.refusal = GetLastError();
    return answer;
  }
  answer.made = true;
  answer.display_set = PowerSetRequest(request, PowerRequestDisplayRequired) != FALSE;
  if (!answer.display_set) answer.display_refusal = GetLastError();
  answer.system_set = PowerSetRequest(request, PowerRequestSystemRequired) != FALSE;
  if (answer.display_set) PowerClearRequest(request, PowerRequestDisplayRequired);
  if (answer.system_set) PowerClearRequest(request, PowerRequestSystemRequired);
  CloseHandle(request);
  return answer;
}

bool is_open(PowerCalls::Handle handle) {
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != FALSE;
}

// The system's calls, with the handles they made kept for the test.
class SeenPowerCalls final : public PowerCalls {
 public:
  std::expected<Handle, std::string> create_request(std::string_view reason) override {
    auto made = system_power_calls().create_request(reason);
    if (made) handle = *made;
    return made;
  }
  std::expected<void, std::string> set_request(Handle request, PowerRequestType type) override {
    return system_power_calls().set_request(request, type);
  }
  void clear_request(Handle request, PowerRequestType type) override {
    system_power_calls().clear_request(request, type);
  }
  void close(Handle request) override { system_power_calls().close(request); }
  void nudge_pointer() override {}
  std::optional<std::uint8_t> ac_line_status() override { return system_power_calls().ac_line_status(); }

  std::optional<Handle> handle;
};

TEST(SystemPowerCalls, MainsPowerIsRead) {
  // Wine reports mains (AC 1); a Windows test machine on battery would not.
  const auto status = system_power_calls().ac_line_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(on_mains_power(system_power_calls()), *status != 0);
}

// Wine 8 makes no power requests: there the program's refusal is checked.
TEST(SystemPowerCalls, ARequestIsMadeSetAndClosedAsTheSystemAnswers) {
  const SystemRequest system = system_request();

  auto made = system_power_calls().create_request(kReason);
  if (!system.made) {
    ASSERT_FALSE(made.has_value()) << "a request made where the system makes none";
    EXPECT_EQ(made.error(), format_message(system.refusal));
    EXPECT_NE(made.error(), "");
  } else {
    ASSERT_TRUE(made.has_value()) << "the system makes requests, the program made none: " << made.error();
    EXPECT_TRUE(is_open(*made)) << "the request is a handle of this process";
    const auto display = system_power_calls().set_request(*made, PowerRequestType::display_required);
    EXPECT_EQ(display.has_value(), system.display_set);
    if (display) system_power_calls().clear_request(*made, PowerRequestType::display_required);
    system_power_calls().close(*made);
    EXPECT_FALSE(is_open(*made)) << "closed";
  }

  // The whole of staying awake: held where the system sets the display
  // request, with the system request where it sets that too, and its
  // handle closed when released.
  SeenPowerCalls seen;
  auto request = stay_awake(kReason, seen);
  if (!system.made || !system.display_set) {
    ASSERT_FALSE(request.has_value()) << "awake where the system sets no display request";
    EXPECT_EQ(request.error(), format_message(system.made ? system.display_refusal : system.refusal));
    EXPECT_TRUE(!seen.handle || !is_open(*seen.handle)) << "nothing is held after a refusal";
    return;
  }
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->system_required(), system.system_set);
  ASSERT_TRUE(seen.handle.has_value());
  EXPECT_TRUE(is_open(*seen.handle));
  request->release();
  EXPECT_FALSE(is_open(*seen.handle)) << "released: the request's handle is closed";
}

}  // namespace
}  // namespace pavrel::win::power_calls_test
