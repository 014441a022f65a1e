// Input injected for real into windows this test owns, and through the
// checks that Windows answers: covers, owned pop-ups, the foreground.

#include "pavrel/windows/win32/input_injection.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/core/os/process.hpp"
#include "pavrel/testing/process.hpp"
#include "pavrel/windows/input_plan.hpp"

namespace pavrel::win::input_injection_test {
namespace {

using pavrel::testing::ChildProcess;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string hex(std::uintptr_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

struct Seen {
  HWND window;
  UINT message;
  WPARAM w;
  LPARAM l;
};

// What the test's windows were told, for the test to wait on.
class MessageLog {
 public:
  void add(const Seen& seen) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
    }
    changed_.notify_all();
  }

  template <class Match>
  std::optional<Seen> wait_for(Match match, milliseconds limit = milliseconds(5000)) {
    std::unique_lock lock(mutex_);
    std::optional<Seen> found;
    changed_.wait_for(lock, limit, [&] {
      for (const Seen& seen : seen_) {
        if (match(seen)) {
          found = seen;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<Seen> all() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // What arrived, for a failure's message.
  std::string describe() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const Seen& seen : seen_) {
      text += " [" + std::to_string(reinterpret_cast<std::uintptr_t>(seen.window)) + " 0x" + hex(seen.message) +
              " w 0x" + hex(seen.w) + " l 0x" + hex(static_cast<std::uintptr_t>(seen.l)) + "]";
    }
    return text.empty() ? " nothing" : text;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

MessageLog& message_log() {
  static MessageLog log;
  return log;
}

bool is_input_message(UINT message) {
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYFIRST && message <= WM_KEYLAST);
}

LRESULT CALLBACK record_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (is_input_message(message)) message_log().add(Seen{window, message, w, l});
  return DefWindowProcW(window, message, w, l);
}

// The target window, and a pop-up it owns, on a thread of their own that
// pumps their messages, as a shared application's would.
class Windows {
 public:
  Windows() {
    // The pointer is parked away from every window of these tests first: a
    // window shown under the pointer gets a move of the system's own at the
    // pointer's place, and under Wine that move can come after the move a
    // test injects next and take its place.
    SetCursorPos(kPark.x, kPark.y);
    std::promise<std::pair<HWND, HWND>> made;
    auto handles = made.get_future();
    thread_ = std::thread([this, &made] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = record_proc;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"PavrelInputTarget";
      window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      RegisterClassW(&window_class);
      HWND target = CreateWindowExW(0, L"PavrelInputTarget", L"Target", WS_POPUP | WS_VISIBLE, 200, 150, 400, 300,
                                    nullptr, nullptr, window_class.hInstance, nullptr);
      HWND popup = CreateWindowExW(0, L"PavrelInputTarget", L"Pop-up", WS_POPUP, 220, 170, 100, 100, target, nullptr,
                                   window_class.hInstance, nullptr);
      thread_id_ = GetCurrentThreadId();
      made.set_value({target, popup});
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kRun) {
          (*reinterpret_cast<std::packaged_task<void()>*>(message.lParam))();
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      DestroyWindow(popup);
      DestroyWindow(target);
    });
    std::tie(target, popup) = handles.get();
  }

  ~Windows() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

  // Runs the work on the windows' thread and waits for it. Input is injected
  // from there: Wine moves the X pointer for each injected move, and the X
  // server's report of that move comes back as a move of its own, late. Wine
  // drops a report older than the last move only when that move was made on
  // the thread that receives the windows' reports, so from any other thread
  // a late report can land between the next move and its button record.
  void run(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    PostThreadMessageW(thread_id_, kRun, 0, reinterpret_cast<LPARAM>(&task));
    done.get();
  }

  HWND target = nullptr;
  HWND popup = nullptr;
  static constexpr POINT kPark{1100, 80};
  static constexpr UINT kRun = WM_APP + 1;

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

// Another application's window, in a process of its own.
class PeerWindow {
 public:
  PeerWindow(RECT rect, bool topmost) {
    const std::string name = "PavrelDeskPeer" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++count_);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    auto child = ChildProcess::spawn(os::program_folder() + "desk_peer.exe",
                                     {name, std::to_string(rect.left), std::to_string(rect.top),
                                      std::to_string(rect.right), std::to_string(rect.bottom), topmost ? "1" : "0"});
    if (child) {
      child_.emplace(std::move(*child));
      if (WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0) window = FindWindowW(L"PavrelDeskPeer", nullptr);
    }
    CloseHandle(ready);
  }

  ~PeerWindow() { close(); }

  // Closes the window and waits for the process to end.
  void close() {
    if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    window = nullptr;
    if (child_) child_->wait_until(std::chrono::steady_clock::now() + seconds(10));
    child_.reset();
  }

  HWND window = nullptr;

 private:
  static inline int count_ = 0;
  std::optional<ChildProcess> child_;
};

FrameRect window_rect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return FrameRect{rect.left, rect.top, rect.right, rect.bottom};
}

// Windows has no signal for a change of foreground; it is asked until it
// answers or the limit passes.
template <class Condition>
bool wait_until(Condition condition, milliseconds limit = milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

WindowId id_of(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }

class InputInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { windows_ = new Windows(); }
  static void TearDownTestSuite() {
    delete windows_;
    windows_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(windows_->target, nullptr);
    if (IsIconic(target())) ShowWindow(target(), SW_RESTORE);
    SetForegroundWindow(target());
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == target(); }));
    message_log().clear();
  }

  static HWND target() { return windows_->target; }

  std::optional<InputRefusal> inject(const InputEvent& event) {
    RemoteWindow window;
    window.id = id_of(target());
    std::optional<InputRefusal> refusal;
    windows_->run([&] { refusal = inject_input(desk_, presses_, window, event); });
    return refusal;
  }

  // The client point of a window point, as the window's DPI scales it.
  static POINT client_point(double x, double y) {
    const double scale = dpi_scale(GetDpiForWindow(target()));
    return POINT{static_cast<LONG>(x * scale + 0.5), static_cast<LONG>(y * scale + 0.5)};
  }

  // A pointer message at the client point; x may land one pixel left, as
  // the absolute coordinates of some columns do.
  static auto pointer_at(HWND window, UINT message, POINT client) {
    return [=](const Seen& seen) {
      if (seen.window != window || seen.message != message) return false;
      const LONG x = static_cast<short>(LOWORD(seen.l));
      const LONG y = static_cast<short>(HIWORD(seen.l));
      return (x == client.x || x == client.x - 1) && y == client.y;
    };
  }

  static auto key_message(UINT message, unsigned scan, bool extended) {
    return [=](const Seen& seen) {
      return seen.window == target() && seen.message == message && ((seen.l >> 16) & 0xFF) == scan &&
             (((seen.l >> 24) & 1) != 0) == extended;
    };
  }

  static inline Windows* windows_ = nullptr;
  WindowsInputDesk desk_{WindowsDeskParts{window_rect, {}}};
  Guarded<RefusedPresses> presses_{"presses"};
};

TEST_F(InputInjection, PointerAndButtonsLandOnTheClientPoint) {
  EXPECT_EQ(inject(InputEvent::MouseMove{{50, 60}, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(pointer_at(target(), WM_MOUSEMOVE, client_point(50, 60)))) << message_log().describe();

  struct Button {
    MouseButton button;
    UINT down;
    UINT up;
  };
  for (const Button& b : {Button{MouseButton::Left, WM_LBUTTONDOWN, WM_LBUTTONUP},
                          Button{MouseButton::Right, WM_RBUTTONDOWN, WM_RBUTTONUP},
                          Button{MouseButton::Middle, WM_MBUTTONDOWN, WM_MBUTTONUP}}) {
    SCOPED_TRACE(b.down);
    EXPECT_EQ(inject(InputEvent::MouseDown{b.button, {150, 120}, 1, {}}), std::nullopt);
    EXPECT_TRUE(message_log().wait_for(pointer_at(target(), b.down, client_point(150, 120)))) << message_log().describe();
    EXPECT_EQ(inject(InputEvent::MouseUp{b.button, {150, 120}, 1, {}}), std::nullopt);
    EXPECT_TRUE(message_log().wait_for(pointer_at(target(), b.up, client_point(150, 120)))) << message_log().describe();
  }

  // Outside the window: pulled to the frame's top-left pixel.
  EXPECT_EQ(inject(InputEvent::MouseDown{MouseButton::Left, {-50, -50}, 1, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(pointer_at(target(), WM_LBUTTONDOWN, POINT{0, 0}))) << message_log().describe();
  EXPECT_EQ(inject(InputEvent::MouseUp{MouseButton::Left, {-50, -50}, 1, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(pointer_at(target(), WM_LBUTTONUP, POINT{0, 0}))) << message_log().describe();
}

TEST_F(InputInjection, WheelsArriveExactly) {
  struct Case {
    double dx;
    double dy;
    bool precise;
    UINT message;
    short amount;
  };
  const Case cases[] = {
      {0, 1.5, false, WM_MOUSEWHEEL, 180},
      {0, 1.5, true, WM_MOUSEWHEEL, 5},
      {2, 0, false, WM_MOUSEHWHEEL, -240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    message_log().clear();
    EXPECT_EQ(inject(InputEvent::Scroll{{100, 100}, c.dx, c.dy, c.precise, {}}), std::nullopt);
    const auto seen = message_log().wait_for([&](const Seen& s) { return s.message == c.message; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(static_cast<short>(HIWORD(seen->w)), c.amount);
  }
}

TEST_F(InputInjection, KeysArriveByScanCode) {
  struct Case {
    InputEvent event;
    UINT message;
    unsigned scan;
    bool extended;
  };
  const Case cases[] = {
      {InputEvent::Key{4, true, false, {}}, WM_KEYDOWN, 0x1E, false},
      {InputEvent::Key{4, false, false, {}}, WM_KEYUP, 0x1E, false},
      {InputEvent::Key{79, true, false, {}}, WM_KEYDOWN, 0x4D, true},
      {InputEvent::Key{79, false, false, {}}, WM_KEYUP, 0x4D, true},
      {InputEvent::FlagsChanged{225, Modifiers{1}}, WM_KEYDOWN, 0x2A, false},
      {InputEvent::FlagsChanged{225, Modifiers{0}}, WM_KEYUP, 0x2A, false},
      {InputEvent::FlagsChanged{228, Modifiers{2}}, WM_KEYDOWN, 0x1D, true},
      {InputEvent::FlagsChanged{228, Modifiers{0}}, WM_KEYUP, 0x1D, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    message_log().clear();
    EXPECT_EQ(inject(c.event), std::nullopt);
    EXPECT_TRUE(message_log().wait_for(key_message(c.message, c.scan, c.extended))) << message_log().describe();
  }
}

TEST_F(InputInjection, CapsLockSendsItsTwoRecords) {
  EXPECT_EQ(inject(InputEvent::FlagsChanged{57, Modifiers{16}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(key_message(WM_KEYDOWN, 0x3A, false))) << message_log().describe();
  EXPECT_TRUE(message_log().wait_for(key_message(WM_KEYUP, 0x3A, false))) << message_log().describe();
  // And once more, to leave it as it was.
  message_log().clear();
  EXPECT_EQ(inject(InputEvent::FlagsChanged{57, Modifiers{0}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(key_message(WM_KEYUP, 0x3A, false))) << message_log().describe();
}

TEST_F(InputInjection, KeyIntoAMoreTrustedProcessIsRefusedButItsReleaseArrives) {
  // Every process here runs at the same level, so the query is scripted.
  WindowsInputDesk desk(WindowsDeskParts{window_rect, [](std::uint32_t) { return IntegrityReading{true, 0x4000}; }});
  RemoteWindow window;
  window.id = id_of(target());
  EXPECT_EQ(inject_input(desk, presses_, window, InputEvent::Key{4, true, false, {}}), InputRefusal::elevated);
  EXPECT_EQ(inject_input(desk, presses_, window, InputEvent::MouseDown{MouseButton::Left, {10, 10}, 1, {}}),
            InputRefusal::elevated);
  EXPECT_EQ(inject_input(desk, presses_, window, InputEvent::Key{4, false, false, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(key_message(WM_KEYUP, 0x1E, false))) << message_log().describe();
  for (const Seen& seen : message_log().all()) {
    EXPECT_NE(seen.message, WM_KEYDOWN);
    EXPECT_NE(seen.message, WM_LBUTTONDOWN);
  }
}

TEST_F(InputInjection, OwnAndOurProcessLevels) {
  // Wine reports every process as high; what matters is that this process
  // is not more trusted than itself.
  EXPECT_TRUE(process_integrity_level(GetCurrentProcess()).has_value());
  EXPECT_FALSE(is_elevated(desk_, GetCurrentProcessId()));
  EXPECT_FALSE(is_elevated(desk_, 0));  // can't be opened: allowed
  EXPECT_EQ(read_process_integrity(0).opened, false);
}

TEST_F(InputInjection, PressUnderAnotherApplicationsTopmostWindowIsRefused) {
  RECT rect{};
  GetWindowRect(target(), &rect);
  PeerWindow cover(RECT{rect.left + 100, rect.top + 80, rect.left + 200, rect.top + 180}, true);
  ASSERT_NE(cover.window, nullptr);
  ASSERT_TRUE(wait_until([&] { return WindowFromPoint(POINT{rect.left + 150, rect.top + 130}) == cover.window; }));

  EXPECT_EQ(inject(InputEvent::MouseDown{MouseButton::Left, {150, 130}, 1, {}}), InputRefusal::covered);
  EXPECT_EQ(inject(InputEvent::MouseDrag{MouseButton::Left, {160, 130}, {}}), std::nullopt);
  EXPECT_EQ(inject(InputEvent::MouseUp{MouseButton::Left, {160, 130}, 1, {}}), std::nullopt);
  EXPECT_TRUE(presses_.with([](RefusedPresses& set) { return set.contains(id_of(target())); }));
  // An uncovered spot of the same window takes the next press, which clears
  // the refusal.
  EXPECT_EQ(inject(InputEvent::MouseDown{MouseButton::Left, {20, 20}, 1, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(pointer_at(target(), WM_LBUTTONDOWN, client_point(20, 20)))) << message_log().describe();
  EXPECT_EQ(inject(InputEvent::MouseUp{MouseButton::Left, {20, 20}, 1, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(pointer_at(target(), WM_LBUTTONUP, client_point(20, 20)))) << message_log().describe();
  EXPECT_FALSE(presses_.with([](RefusedPresses& set) { return set.contains(id_of(target())); }));
}

TEST_F(InputInjection, PressUnderTheTargetsOwnPopupIsInjected) {
  RECT popup{};
  GetWindowRect(windows_->popup, &popup);
  RECT rect{};
  GetWindowRect(target(), &rect);
  const double scale = dpi_scale(GetDpiForWindow(target()));
  // The pointer first rests on the target away from where the pop-up will
  // show. Shown under the pointer, the pop-up gets a move of the system's
  // own at the pointer's old place, and under Wine the moves injected onto
  // it after that were seen to bring it no message at all.
  const POINT aside{rect.right - rect.left - 50, rect.bottom - rect.top - 50};
  EXPECT_EQ(inject(InputEvent::MouseMove{{aside.x / scale, aside.y / scale}, {}}), std::nullopt);
  ASSERT_TRUE(message_log().wait_for(pointer_at(target(), WM_MOUSEMOVE, aside))) << message_log().describe();

  ShowWindow(windows_->popup, SW_SHOWNOACTIVATE);
  struct Hide {
    HWND popup;
    ~Hide() { ShowWindow(popup, SW_HIDE); }
  } hide{windows_->popup};
  ASSERT_TRUE(wait_until([&] { return WindowFromPoint(POINT{popup.left + 10, popup.top + 10}) == windows_->popup; }));
  const double x = popup.left + 10 - rect.left;
  const double y = popup.top + 10 - rect.top;
  EXPECT_EQ(inject(InputEvent::MouseMove{{x / scale, y / scale}, {}}), std::nullopt);
  ASSERT_TRUE(message_log().wait_for(pointer_at(windows_->popup, WM_MOUSEMOVE, POINT{10, 10})))
      << "pop-up " << windows_->popup << ", target " << target() << ":" << message_log().describe();
  EXPECT_EQ(inject(InputEvent::MouseDown{MouseButton::Left, {x / scale, y / scale}, 1, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(pointer_at(windows_->popup, WM_LBUTTONDOWN, POINT{10, 10}))) << message_log().describe();
  EXPECT_EQ(inject(InputEvent::MouseUp{MouseButton::Left, {x / scale, y / scale}, 1, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(pointer_at(windows_->popup, WM_LBUTTONUP, POINT{10, 10}))) << message_log().describe();
}

TEST_F(InputInjection, KeyIntoABackgroundWindowBringsItForward) {
  PeerWindow other(RECT{700, 500, 900, 700}, false);
  ASSERT_NE(other.window, nullptr);
  SetForegroundWindow(other.window);
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }));
  // Another process of the same user reads at our own level.
  DWORD peer_process = 0;
  GetWindowThreadProcessId(other.window, &peer_process);
  const IntegrityReading peer = read_process_integrity(peer_process);
  EXPECT_TRUE(peer.opened);
  EXPECT_EQ(peer.level, process_integrity_level(GetCurrentProcess()));
  EXPECT_FALSE(is_elevated(desk_, peer_process));

  EXPECT_EQ(inject(InputEvent::Key{4, true, false, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(key_message(WM_KEYDOWN, 0x1E, false))) << message_log().describe();
  EXPECT_EQ(GetForegroundWindow(), target());
  EXPECT_EQ(inject(InputEvent::Key{4, false, false, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(key_message(WM_KEYUP, 0x1E, false))) << message_log().describe();
}

TEST_F(InputInjection, KeyIntoAMinimizedWindowRestoresIt) {
  PeerWindow other(RECT{700, 500, 900, 700}, false);
  ASSERT_NE(other.window, nullptr);
  ShowWindow(target(), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(target()));
  SetForegroundWindow(other.window);
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }));
  EXPECT_EQ(inject(InputEvent::Key{4, true, false, {}}), std::nullopt);
  EXPECT_TRUE(wait_until([&] { return !IsIconic(target()); }));
  EXPECT_EQ(inject(InputEvent::Key{4, false, false, {}}), std::nullopt);
  EXPECT_TRUE(message_log().wait_for(key_message(WM_KEYUP, 0x1E, false))) << message_log().describe();
}

TEST(WindowHandles, IdsAreSignExtended) {
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(window_handle(0x00010ABC)), 0x00010ABC);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(window_handle(0xFFFF1234u)), -0xEDCC);
  EXPECT_FALSE(window_belongs_to(GetDesktopWindow(), nullptr));
}

}  // namespace
}  // namespace pavrel::win::input_injection_test
