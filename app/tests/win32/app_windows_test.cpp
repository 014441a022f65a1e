// The app windows as Windows builds them, at 96 DPI, over a content that
// records what the window asks of it: the client area is the row's inner
// size, the window stands centred in the work area, styles and minimum
// sizes follow the row, one window per label, a minimised window is
// restored, and a window whose content is missing or fails is never seen
// and is told with its label and why.
// Takes the "desktop" lock: it shows, minimises and focuses windows.

#include <gtest/gtest.h>

#include <windows.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/app/win32/app_windows.hpp"

namespace pavrel::app::win32::app_windows_test {
namespace {

struct Record {
  std::vector<std::string> calls;
  std::vector<ContentEvents> events;
};

class RecordingContent final : public WindowContent {
 public:
  explicit RecordingContent(Record& record) : record_(record) {}
  void resized(RECT client) override {
    record_.calls.push_back("resized " + std::to_string(client.right - client.left) + "x" +
                            std::to_string(client.bottom - client.top));
  }
  void moved() override {}
  void visible(bool shown) override { record_.calls.push_back(shown ? "visible" : "hidden"); }
  void focus() override {}
  void send(std::string_view json) override { record_.calls.push_back("send " + std::string(json)); }
  void close() override { record_.calls.push_back("close"); }

 private:
  Record& record_;
};

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

struct Fixture {
  Record record;
  bool ready_at_once = true;
  bool refuse = false;
  // "label: reason" for each window that showed nothing.
  std::vector<std::string> failures;
  AppWindows windows{
      [this](HWND, std::string_view page,
             ContentEvents events) -> std::expected<std::unique_ptr<WindowContent>, std::string> {
        if (refuse) return std::unexpected("no content here");
        record.calls.push_back("page " + std::string(page));
        if (ready_at_once) events.ready();
        record.events.push_back(std::move(events));
        return std::make_unique<RecordingContent>(record);
      },
      [this](std::string_view label, const std::string& reason) {
        failures.push_back(std::string(label) + ": " + reason);
      }};
};

RECT work_area() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcWork;
}

TEST(AppWindowTest, EachRowBuildsItsSizeCentredWithItsStyles) {
  for (const auto& spec : kWindowSpecs) {
    Fixture fixture;
    ASSERT_TRUE(fixture.windows.build(spec, spec.page)) << spec.label;
    HWND hwnd = fixture.windows.handle(spec.label);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd)) << spec.label;
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, spec.inner.width) << spec.label;
    EXPECT_EQ(client.bottom, spec.inner.height) << spec.label;
    RECT frame{};
    GetWindowRect(hwnd, &frame);
    const RECT work = work_area();
    EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1) << spec.label;
    EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1) << spec.label;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    EXPECT_EQ((style & WS_THICKFRAME) != 0, spec.resizable) << spec.label;
    EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, spec.minimise_button) << spec.label;
    EXPECT_EQ((style & WS_MAXIMIZEBOX) != 0, spec.maximise_button) << spec.label;
    EXPECT_EQ((ex_style & WS_EX_TOPMOST) != 0, spec.topmost) << spec.label;
    wchar_t title[64];
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(std::wstring(title), std::wstring(spec.title.begin(), spec.title.end()));
    if (spec.minimum) {
      MINMAXINFO info{};
      SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
      RECT least{0, 0, spec.minimum->width, spec.minimum->height};
      AdjustWindowRectEx(&least, style, FALSE, ex_style);
      EXPECT_EQ(info.ptMinTrackSize.x, least.right - least.left) << spec.label;
      EXPECT_EQ(info.ptMinTrackSize.y, least.bottom - least.top) << spec.label;
    }
    EXPECT_EQ(fixture.record.calls.front(), "page " + std::string(spec.page));
  }
}

TEST(AppWindowTest, OneWindowPerLabelRestoredFromMinimisedAndGoneWhenClosed) {
  Fixture fixture;
  const WindowSpec& settings = kWindowSpecs[0];
  ASSERT_TRUE(fixture.windows.build(settings, "index.html"));
  EXPECT_FALSE(fixture.windows.build(settings, "index.html"));
  EXPECT_EQ(fixture.windows.find("settings"), WindowFound::shown);
  ShowWindow(fixture.windows.handle("settings"), SW_MINIMIZE);
  EXPECT_EQ(fixture.windows.find("settings"), WindowFound::minimised);
  EXPECT_TRUE(fixture.windows.restore("settings"));
  EXPECT_EQ(fixture.windows.find("settings"), WindowFound::shown);
  EXPECT_TRUE(fixture.windows.send("settings", "{\"event\":\"e\",\"payload\":1}"));
  fixture.windows.close("settings");
  pump();
  EXPECT_EQ(fixture.windows.find("settings"), WindowFound::none);
  EXPECT_FALSE(fixture.windows.send("settings", "{}"));
  const auto& calls = fixture.record.calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "hidden"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "send {\"event\":\"e\",\"payload\":1}"), calls.end());
  EXPECT_EQ(calls.back(), "close");
  // Closed, it can be built again.
  EXPECT_TRUE(fixture.windows.build(settings, "index.html"));
}

TEST(AppWindowTest, AWindowWhoseContentIsMissingOrFailsIsNeverSeen) {
  Fixture refused;
  refused.refuse = true;
  EXPECT_FALSE(refused.windows.build(kWindowSpecs[2], "join.html"));
  EXPECT_EQ(refused.windows.find("join"), WindowFound::none);
  EXPECT_EQ(refused.failures, std::vector<std::string>{"join: no content here"});

  Fixture failing;
  failing.ready_at_once = false;
  ASSERT_TRUE(failing.windows.build(kWindowSpecs[2], "join.html"));
  HWND hwnd = failing.windows.handle("join");
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(failing.windows.focus("join"));
  EXPECT_TRUE(failing.failures.empty());
  failing.record.events.front().failed("the page went away");
  pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(failing.windows.find("join"), WindowFound::none);
  EXPECT_EQ(failing.failures, std::vector<std::string>{"join: the page went away"});
}

}  // namespace
}  // namespace pavrel::app::win32::app_windows_test
