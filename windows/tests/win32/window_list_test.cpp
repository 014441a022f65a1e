// Which of this test's own real windows pass which test, and the records
// Windows' answers make, with the window manager's two answers taken from
// the window rectangle and a chosen cloaked set. The own-process test is
// passed by naming another process as this program's.

#include "pavrel/windows/win32/window_list.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>

namespace pavrel::win::window_list_test {
namespace {

using std::chrono::milliseconds;

class ScriptedDwm final : public DwmQueries {
 public:
  std::set<HWND> cloaked_windows;
  std::optional<bool> cloaked(HWND window) override { return cloaked_windows.contains(window); }
  std::optional<FrameRect> extended_frame_bounds(HWND window) override {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return std::nullopt;
    return FrameRect{rect.left, rect.top, rect.right, rect.bottom};
  }
};

// Windows made on a thread that pumps their messages; made and destroyed
// through it.
class WindowThread {
 public:
  WindowThread() {
    std::promise<DWORD> started;
    auto id = started.get_future();
    thread_ = std::thread([&started] {
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
      started.set_value(GetCurrentThreadId());
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == WM_APP) {
          (*reinterpret_cast<std::function<void()>*>(message.lParam))();
          continue;
        }
        DispatchMessageW(&message);
      }
    });
    thread_id_ = id.get();
  }
  ~WindowThread() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

  // Runs f on the window thread and waits for it.
  template <class F>
  auto run(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    std::function<void()> call = [&task] { task(); };
    PostThreadMessageW(thread_id_, WM_APP, 0, reinterpret_cast<LPARAM>(&call));
    return result.get();
  }

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

void register_class(const wchar_t* name) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = name;
  RegisterClassW(&window_class);
}

// The window manager gives no signal when a window's state changes; it is
// asked until it answers or the limit passes.
template <class Condition>
bool wait_until(Condition condition, milliseconds limit = milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

class WindowListTest : public ::testing::Test {
 protected:
  HWND make(const wchar_t* class_name, const wchar_t* title, DWORD style, DWORD ex_style = 0, HWND owner = nullptr,
            int width = 300, int height = 200) {
    HWND window = threads.run([&] {
      register_class(class_name);
      return CreateWindowExW(ex_style, class_name, title, style, 150, 120, width, height, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    });
    made.push_back(window);
    return window;
  }
  void TearDown() override {
    threads.run([this] {
      for (auto it = made.rbegin(); it != made.rend(); ++it) DestroyWindow(*it);
      return 0;
    });
  }

  // Another process's id, so that only the other tests decide.
  static constexpr std::uint32_t kNotThisProgram = 0xFFFFFFF0;
  ScriptedDwm dwm;
  WindowThread threads;
  std::vector<HWND> made;
};

TEST_F(WindowListTest, EachTestOnARealWindow) {
  const DWORD shown = WS_POPUP | WS_VISIBLE;
  const DWORD captioned = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND owner = make(L"PavrelListOwner", L"Owner", shown);
  struct Row {
    const char* what;
    HWND window;
    std::optional<ShareRefusal> expected;
  };
  const std::vector<Row> rows = {
      {"plain", owner, std::nullopt},
      {"hidden", make(L"PavrelListPlain", L"Hidden", WS_POPUP), ShareRefusal::hidden},
      {"owned pop-up", make(L"PavrelListPlain", L"Palette", shown, 0, owner), ShareRefusal::owned_without_caption},
      {"owned with a caption", make(L"PavrelListPlain", L"Dialog", captioned, 0, owner), std::nullopt},
      {"tool window", make(L"PavrelListPlain", L"Tool", shown, WS_EX_TOOLWINDOW), ShareRefusal::tool_window},
      {"untitled", make(L"PavrelListPlain", L"", shown), ShareRefusal::untitled},
      {"desktop class", make(L"Progman", L"Program Manager", shown), ShareRefusal::shell_window},
      {"desktop worker class", make(L"WorkerW", L"Worker", shown), ShareRefusal::shell_window},
      {"task bar class", make(L"Shell_TrayWnd", L"Task bar", shown), ShareRefusal::shell_window},
      {"zero width", make(L"PavrelListPlain", L"Thin", shown, 0, nullptr, 0, 200), ShareRefusal::empty_frame},
      {"closed", reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x7FFFFFF0)), ShareRefusal::not_a_window},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(share_refusal(row.window, kNotThisProgram, dwm), row.expected) << row.what;
  }
  EXPECT_EQ(share_refusal(owner, GetCurrentProcessId(), dwm), ShareRefusal::own_process);
  dwm.cloaked_windows.insert(owner);
  EXPECT_EQ(share_refusal(owner, kNotThisProgram, dwm), ShareRefusal::cloaked);
}

TEST_F(WindowListTest, RecordsFromWindowsAnswers) {
  HWND topmost = make(L"PavrelListPlain", L"On top", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
  const AppInfo app{"tool.exe", "Tool", std::nullopt, std::nullopt};
  const RemoteWindow record = window_record(topmost, app, 1234, dwm);
  const double scale = dpi_scale(GetDpiForWindow(topmost));
  EXPECT_EQ(record.id, window_id(topmost));
  EXPECT_EQ(record.title, "On top");
  EXPECT_EQ(record.appName, "Tool");
  EXPECT_EQ(record.bundleID, "tool.exe");
  EXPECT_EQ(record.pid, 1234);
  EXPECT_EQ(record.frame, (Rect{150 / scale, 120 / scale, 300 / scale, 200 / scale}));
  EXPECT_EQ(record.layer, 3);
  EXPECT_TRUE(record.isOnScreen);
  // Process ids keep their 32 bits in the signed field.
  EXPECT_EQ(window_record(topmost, app, 0xFFFFFFFC, dwm).pid, -4);

  // Long and broken titles: 511 units at most, lone surrogates as U+FFFD.
  struct Row {
    std::u16string title;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {std::u16string(600, u'a'), std::string(511, 'a')},
      {std::u16string(u"x") + char16_t(0xD800) + u"y", "x\xEF\xBF\xBDy"},
      {std::u16string(u"end") + char16_t(0xDC00), "end\xEF\xBF\xBD"},
      {u"\u00e9t\u00e9 \U0001F600", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) {
    const std::wstring wide(row.title.begin(), row.title.end());
    SetWindowTextW(topmost, wide.c_str());
    EXPECT_EQ(window_title(topmost), row.expected);
  }
  EXPECT_EQ(window_class_name(topmost), "PavrelListPlain");
}

TEST_F(WindowListTest, AMinimizedWindowIsDescribedWhereItWouldBeRestored) {
  HWND window = make(L"PavrelListPlain", L"Minimized", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  RECT before{};
  GetWindowRect(window, &before);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(wait_until([&] { return IsIconic(window) != FALSE; }));
  // No task bar on this desktop: the workspace starts at the screen's corner.
  EXPECT_EQ(window_frame(window, dwm), (FrameRect{before.left, before.top, before.right, before.bottom}));
  EXPECT_EQ(share_refusal(window, kNotThisProgram, dwm), std::nullopt);
  const RemoteWindow record = window_record(window, AppInfo{}, 1, dwm);
  EXPECT_FALSE(record.isOnScreen);
  EXPECT_GT(record.frame.width, 0);
}

TEST_F(WindowListTest, ListingKeepsEnumerationOrderAndOnlyShareableWindows) {
  HWND first = make(L"PavrelListPlain", L"First", WS_POPUP | WS_VISIBLE);
  HWND hidden = make(L"PavrelListPlain", L"Hidden", WS_POPUP);
  HWND second = make(L"PavrelListPlain", L"Second", WS_POPUP | WS_VISIBLE);
  const std::vector<HWND> all = top_level_windows();
  const std::vector<HWND> listed = list_top_level_windows(kNotThisProgram, dwm);
  auto at = [](const std::vector<HWND>& list, HWND window) { return std::find(list.begin(), list.end(), window); };
  ASSERT_NE(at(all, hidden), all.end());
  EXPECT_EQ(at(listed, hidden), listed.end());
  ASSERT_NE(at(listed, first), listed.end());
  ASSERT_NE(at(listed, second), listed.end());
  EXPECT_EQ(at(all, first) < at(all, second), at(listed, first) < at(listed, second));
  // This program's windows never, when it is this program.
  const std::vector<HWND> own = list_top_level_windows(GetCurrentProcessId(), dwm);
  EXPECT_EQ(at(own, first), own.end());
}

}  // namespace
}  // namespace pavrel::win::window_list_test
