// A real portal window under Wine: the whole window is client, its edges
// and title band answer as borders and caption, a coded picture put in the
// slot is what the window shows (read back from its own context), and the
// host's items reach the frame state.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/win32/portal_window_proc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/windows/portal_paint.hpp"
#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/portal_painter.hpp"
#include "pavrel/testing/win32/window_shot.hpp"

namespace pavrel::win::portal_window_proc_test {
namespace {

using Shot = testing::WindowShot;

class RecordingLink final : public PortalLink {
 public:
  void resize_window(Size size) override { resizes.push_back(size); }
  void set_backing_scale(double scale) override { scales.push_back(scale); }
  void cancel_transfer() override { ++cancels; }
  void set_sound(bool on) override { sounds.push_back(on); }
  void send_clipboard(ClipboardPayload payload) override {
    ++clipboards;
    payloads.push_back(std::move(payload));
    if (events != nullptr) events_at_clipboard.push_back(events->size());
  }
  bool host_can(std::string_view word) override {
    return std::find(offers.begin(), offers.end(), word) != offers.end();
  }
  bool host_is_mac() override { return false; }
  void close() override { ++closes; }
  int cancels = 0;
  int clipboards = 0;
  int closes = 0;
  std::vector<bool> sounds;
  std::vector<Size> resizes;
  std::vector<double> scales;
  std::vector<ClipboardPayload> payloads;
  // What the host offers ("clipboard", "files"): nothing unless a test says.
  std::vector<std::string> offers;
  // The host's input so far, counted at each clipboard send.
  const std::vector<InputEvent>* events = nullptr;
  std::vector<std::size_t> events_at_clipboard;
};

class RecordingSink final : public InputSink {
 public:
  void send_input(const InputEvent& event) override { events.push_back(event); }
  void drag_exited() override {}
  DragFetch drag_fetch() override { return {}; }
  std::vector<InputEvent> events;
};

const wchar_t* portal_class() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = portal_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = L"PavrelPortalTest";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return L"PavrelPortalTest";
}

Picture coded(std::uint32_t width, std::uint32_t height) {
  Picture picture{Bytes(static_cast<std::size_t>(width) * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x);
      p[3] = 255;
    }
  }
  return picture;
}

struct Portal {
  explicit Portal(int width = 400, int height = 300, bool with_input = false) {
    RemoteWindow remote;
    remote.title = "Notes";
    remote.appName = "Editor";
    remote.frame = Rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
    // As the portals' thread does: the window's pixels are the screen's, and
    // the portal's scale is the system's DPI over 96 (1 unless a test's
    // prefix is set to another DPI).
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const double scale = GetDpiForSystem() / 96.0;
    auto* state = new PortalWindowState(
        link, clock, "Studio", remote, scale, slot,
        [this] {
          std::optional<PortalWindowItem> item;
          if (!items.empty()) {
            item = std::move(items.front());
            items.pop_front();
          }
          return item;
        },
        with_input ? &sink : nullptr);
    // The pointer is the shared desktop's: another test may have left it
    // where this window opens, and its moves would reach the host as input.
    SetCursorPos(0, 0);
    window = CreateWindowExW(WS_EX_APPWINDOW, portal_class(), L"Notes",
                             WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 100, 100, width,
                             height, nullptr, nullptr, GetModuleHandleW(nullptr), state);
    if (window == nullptr) {
      delete state;
      return;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    state->frame.shown();
    pump();
    // Only what a test does to the window counts from here.
    sink.events.clear();
  }
  ~Portal() {
    if (IsWindow(window)) DestroyWindow(window);
  }
  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  PortalWindowState* state() const {
    return reinterpret_cast<PortalWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }

  ManualClock clock;
  RecordingLink link;
  RecordingSink sink;
  std::shared_ptr<PictureSlot> slot = std::make_shared<PictureSlot>();
  std::deque<PortalWindowItem> items;
  HWND window = nullptr;
};

TEST(PortalWindowProc, WholeWindowIsClient) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  RECT window{};
  RECT client{};
  GetWindowRect(portal.window, &window);
  GetClientRect(portal.window, &client);
  EXPECT_EQ(client.right, window.right - window.left);
  EXPECT_EQ(client.bottom, window.bottom - window.top);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);
}

TEST(PortalWindowProc, MaximizedClientIsInsetOntoTheMonitor) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  ShowWindow(portal.window, SW_MAXIMIZE);
  portal.pump();
  ASSERT_TRUE(IsZoomed(portal.window));
  RECT window{};
  RECT client{};
  GetWindowRect(portal.window, &window);
  GetClientRect(portal.window, &client);
  const UINT dpi = GetDpiForWindow(portal.window);
  const int inset = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  EXPECT_EQ(client.right, window.right - window.left - 2 * inset);
  EXPECT_EQ(client.bottom, window.bottom - window.top - 2 * inset);
  POINT origin{0, 0};
  ClientToScreen(portal.window, &origin);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(portal.window, MONITOR_DEFAULTTONEAREST), &info));
  EXPECT_GE(origin.x, info.rcMonitor.left);
  EXPECT_GE(origin.y, info.rcMonitor.top);
  EXPECT_LE(origin.x + client.right, info.rcMonitor.right);
  EXPECT_LE(origin.y + client.bottom, info.rcMonitor.bottom);
}

TEST(PortalWindowProc, EdgesAndBandHitCodes) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  RECT r{};
  GetWindowRect(portal.window, &r);
  struct Case {
    int x, y;
    LRESULT code;
  };
  const std::vector<Case> cases{
      {r.left + 1, r.top + 150, HTLEFT},     {r.right - 2, r.top + 150, HTRIGHT},
      {r.left + 200, r.top + 1, HTTOP},      {r.left + 200, r.bottom - 2, HTBOTTOM},
      {r.left + 1, r.top + 1, HTTOPLEFT},    {r.right - 2, r.bottom - 2, HTBOTTOMRIGHT},
      {r.left + 200, r.top + 15, HTCAPTION}, {r.left + 200, r.top + 150, HTCLIENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(portal.window, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.code) << c.x << ", " << c.y;
  }
}

TEST(PortalWindowProc, PictureInTheSlotIsWhatTheWindowShows) {
  Portal portal(200, 160);
  ASSERT_NE(portal.window, nullptr);
  portal.slot->replace(std::make_shared<Picture>(coded(100, 80)));
  PostMessageW(portal.window, kPictureReadyMessage, 0, 0);
  portal.pump();
  UpdateWindow(portal.window);
  EXPECT_FALSE(portal.state()->frame.status());

  const Shot shot(portal.window, 200, 160);
  ASSERT_TRUE(shot.read);
  int wrong = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (shot.red(x, y) != x / 2 || shot.green(x, y) != y / 2) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PortalWindowProc, ItemsReachTheFrameAndClosedEndsTheWindow) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  portal.items.push_back(PortalWindowItem{PortalWindowFailure{"no decoder"}});
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Notice{"Sending", true, true}}});
  PostMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  portal.pump();
  ASSERT_TRUE(portal.state()->frame.status());
  EXPECT_TRUE(portal.state()->frame.notice_layout().has_value());
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Closed{}}});
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::ClearNotice{}}});
  PostMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  portal.pump();
  EXPECT_FALSE(IsWindow(portal.window));
  EXPECT_EQ(portal.items.size(), 1u);  // nothing after the end is read
}

TEST(PortalWindowProc, ResizeByTheSystemIsReportedInPoints) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  SetWindowPos(portal.window, nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_FALSE(portal.link.resizes.empty());
  EXPECT_EQ(portal.link.resizes.back(), (Size{500, 350}));
}

LPARAM key_lparam(unsigned scan, bool up = false) {
  return static_cast<LPARAM>(1u | (scan << 16) | (up ? (1u << 30) | (1u << 31) : 0u));
}

TEST(PortalWindowProc, KeysByScanCodeReachTheHost) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  SendMessageW(portal.window, WM_KEYDOWN, 'A', key_lparam(0x1E));
  SendMessageW(portal.window, WM_KEYUP, 'A', key_lparam(0x1E, true));
  SendMessageW(portal.window, WM_KEYDOWN, 'A', key_lparam(0));  // by key alone: dropped
  SendMessageW(portal.window, WM_KEYDOWN, VK_PAUSE, key_lparam(0x45));
  ASSERT_EQ(portal.sink.events.size(), 2u);
  const auto* down = portal.sink.events[0].get_if<InputEventKinds::Key>();
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->usage, 4);
  EXPECT_TRUE(down->down);
  const auto* up = portal.sink.events[1].get_if<InputEventKinds::Key>();
  ASSERT_NE(up, nullptr);
  EXPECT_FALSE(up->down);
}

TEST(PortalWindowProc, ClicksWheelsAndTheBand) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  SendMessageW(portal.window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 50));
  EXPECT_EQ(GetCapture(), portal.window);
  SendMessageW(portal.window, WM_RBUTTONUP, 0, MAKELPARAM(100, 50));
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_GE(portal.sink.events.size(), 2u);
  const auto* press = portal.sink.events[0].get_if<InputEventKinds::MouseDown>();
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(press->button, MouseButton::Right);
  EXPECT_EQ(press->at, (Point{100, 50}));
  portal.sink.events.clear();

  // A horizontal wheel carries deltaX only, turned: a tilt right is negative.
  RECT r{};
  GetWindowRect(portal.window, &r);
  SendMessageW(portal.window, WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(r.left + 10, r.top + 20));
  SendMessageW(portal.window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)),
               MAKELPARAM(r.left + 10, r.top + 20));
  ASSERT_EQ(portal.sink.events.size(), 2u);
  const auto* tilt = portal.sink.events[0].get_if<InputEventKinds::Scroll>();
  ASSERT_NE(tilt, nullptr);
  EXPECT_EQ(tilt->deltaX, -1.0);
  EXPECT_EQ(tilt->deltaY, 0.0);
  EXPECT_EQ(tilt->at, (Point{10, 20}));
  const auto* wheel = portal.sink.events[1].get_if<InputEventKinds::Scroll>();
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->deltaY, -2.0);
  EXPECT_EQ(wheel->deltaX, 0.0);
  portal.sink.events.clear();

  // A press on the notice band reaches neither the host nor the capture.
  portal.state()->frame.show_notice("Refused");
  ASSERT_TRUE(portal.state()->frame.notice_layout());
  SendMessageW(portal.window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 295));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(portal.sink.events.empty());
  EXPECT_EQ(portal.link.cancels, 0);

  // Only a left press on Stop cancels the transfer.
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Notice{"Sending", true, true}}});
  SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  const NoticeLayout band = *portal.state()->frame.notice_layout();
  ASSERT_TRUE(band.stop_control);
  const LPARAM stop = MAKELPARAM(band.control.left + 2, band.control.top + 2);
  SendMessageW(portal.window, WM_RBUTTONDOWN, MK_RBUTTON, stop);
  EXPECT_EQ(portal.link.cancels, 0);
  SendMessageW(portal.window, WM_LBUTTONDOWN, MK_LBUTTON, stop);
  EXPECT_EQ(portal.link.cancels, 1);
  EXPECT_TRUE(portal.sink.events.empty());
}

TEST(PortalWindowProc, AltSpaceMenuEndsWithoutACommand) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  BYTE keys[256]{};
  GetKeyboardState(keys);
  keys[VK_MENU] = 0x80;
  SetKeyboardState(keys);
  // The menu's own loop runs this timer; ending the menu makes it answer 0.
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
  SendMessageW(portal.window, WM_SYSKEYDOWN, VK_SPACE, key_lparam(0x39) | (1 << 29));
  KillTimer(nullptr, timer);
  keys[VK_MENU] = 0;
  SetKeyboardState(keys);
  EXPECT_TRUE(portal.sink.events.empty());
  portal.pump();
  EXPECT_TRUE(IsWindow(portal.window));
}

TEST(PortalWindowProc, DragOutWithoutAnOfferDoesNothing) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  SendMessageW(portal.window, kStartDragOutMessage, 0, 0);
  SendMessageW(portal.window, WM_CLOSE, 0, 0);  // no drag runs: closed at once
  EXPECT_FALSE(IsWindow(portal.window));
}

TEST(PortalWindowProc, ACloseDuringADragOutWaitsForItsEnd) {
  struct Case {
    const char* name;
    bool close_meanwhile;
  };
  for (const Case& c : {Case{"closed meanwhile", true}, Case{"left open", false}}) {
    SCOPED_TRACE(c.name);
    Portal portal(400, 300, true);
    ASSERT_NE(portal.window, nullptr);
    int drags = 0;
    bool open_after_close = false;
    portal.state()->drag_out = [&](std::vector<OfferedFile> files, DragFetchJob) -> std::optional<std::string> {
      ++drags;
      EXPECT_EQ(files.size(), 1u);
      // The window's messages go on inside the drag loop.
      if (c.close_meanwhile) {
        SendMessageW(portal.window, WM_CLOSE, 0, 0);
        open_after_close = IsWindow(portal.window) != FALSE;
      }
      return std::string("The drag failed.");
    };
    // The left button leaves the window held; the host answers with files.
    SendMessageW(portal.window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 150));
    SendMessageW(portal.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(210, 150));
    SendMessageW(portal.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-20), 150));
    ASSERT_EQ(portal.state()->input->drag_state(), DragState::Exited);
    FileOffer offer;
    offer.files = {OfferedFile{"a.txt", 3}};
    portal.items.push_back(
        PortalWindowItem{PortalEvent{PortalEventKinds::DragAnswer{DragAnswer{DragAnswer::Files{"t", offer}}}}});
    SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
    portal.pump();  // the drag starts from its own posted message
    EXPECT_EQ(drags, 1);
    if (c.close_meanwhile) {
      EXPECT_TRUE(open_after_close) << "the close waits for the drag's end";
      EXPECT_FALSE(IsWindow(portal.window));
    } else {
      ASSERT_TRUE(IsWindow(portal.window));
      ASSERT_TRUE(portal.state()->frame.notice().text());
      EXPECT_EQ(*portal.state()->frame.notice().text(), "The drag failed.");
    }
  }
}

TEST(PortalWindowProc, AltF4ClosesThePortal) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  // The procedure reads modifiers from the thread's key state: Alt is put
  // there for the one message.
  BYTE keys[256]{};
  GetKeyboardState(keys);
  keys[VK_MENU] = 0x80;
  SetKeyboardState(keys);
  SendMessageW(portal.window, WM_SYSKEYDOWN, VK_F4, key_lparam(0x3E) | (1 << 29));
  keys[VK_MENU] = 0;
  SetKeyboardState(keys);
  EXPECT_TRUE(portal.sink.events.empty());
  portal.pump();
  EXPECT_FALSE(IsWindow(portal.window));
}

TEST(PortalWindowProc, HeldInputIsReleasedOnEveryLoss) {
  for (UINT loss : {WM_KILLFOCUS, WM_CANCELMODE}) {
    SCOPED_TRACE(loss);
    Portal portal(400, 300, true);
    ASSERT_NE(portal.window, nullptr);
    SendMessageW(portal.window, WM_KEYDOWN, 'A', key_lparam(0x1E));
    SendMessageW(portal.window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 50));
    ASSERT_EQ(GetCapture(), portal.window);
    portal.sink.events.clear();
    SendMessageW(portal.window, loss, 0, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    bool key_up = false;
    bool button_up = false;
    for (const InputEvent& event : portal.sink.events) {
      if (const auto* key = event.get_if<InputEventKinds::Key>()) key_up = key_up || (key->usage == 4 && !key->down);
      if (const auto* up = event.get_if<InputEventKinds::MouseUp>()) button_up = up->button == MouseButton::Right;
    }
    EXPECT_TRUE(key_up);
    EXPECT_TRUE(button_up);
  }
}

// Input through the X server, as a user gives it: the pointer is moved to a
// screen point and buttons and wheels are pressed there.
void inject(LONG x, LONG y, DWORD flags, DWORD data = 0) {
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int w = std::max(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2);
  const int h = std::max(GetSystemMetrics(SM_CYVIRTUALSCREEN), 2);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>((static_cast<long long>(x) - vx) * 65535 / (w - 1));
  input.mi.dy = static_cast<LONG>((static_cast<long long>(y) - vy) * 65535 / (h - 1));
  input.mi.mouseData = data;
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | flags;
  SendInput(1, &input, sizeof input);
}

// Injected input reaches the window through the X server: the test pumps
// until what it waits for has come, for at most 10 s.
template <class Done>
bool pump_until(Done done) {
  using namespace std::chrono_literals;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    Portal::pump();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

template <class Kind>
std::vector<Kind> events_of(const std::vector<InputEvent>& events) {
  std::vector<Kind> out;
  for (const InputEvent& event : events) {
    if (const auto* e = event.get_if<Kind>()) out.push_back(*e);
  }
  return out;
}

TEST(PortalWindowInput, ClicksLandOnExactClientPointsAndAreCountedByThePortal) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  SetForegroundWindow(portal.window);
  POINT origin{0, 0};
  ClientToScreen(portal.window, &origin);
  struct Case {
    int x, y;
    std::int64_t count;
  };
  // Far apart, then twice on one spot: the second is a double click, which
  // the portal counts itself (its class asks for no double-click messages).
  const std::vector<Case> cases{{50, 100, 1}, {123, 150, 1}, {350, 250, 1}, {350, 250, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    portal.sink.events.clear();
    inject(origin.x + c.x, origin.y + c.y, 0);
    inject(origin.x + c.x, origin.y + c.y, MOUSEEVENTF_LEFTDOWN);
    inject(origin.x + c.x, origin.y + c.y, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([&] { return !events_of<InputEventKinds::MouseUp>(portal.sink.events).empty(); }));
    const auto downs = events_of<InputEventKinds::MouseDown>(portal.sink.events);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].at, (Point{static_cast<double>(c.x), static_cast<double>(c.y)}));
    EXPECT_EQ(downs[0].clickCount, c.count);
  }
  EXPECT_EQ(GetCapture(), nullptr);

  // A press captures: moves and the release outside the window still come.
  // (The right button: a left one that leaves the window is a drag of the
  // host's, whose release waits for the host's answer.)
  portal.sink.events.clear();
  inject(origin.x + 200, origin.y + 150, MOUSEEVENTF_RIGHTDOWN);
  ASSERT_TRUE(pump_until([&] { return GetCapture() == portal.window; }));
  inject(origin.x - 40, origin.y - 30, 0);
  ASSERT_TRUE(pump_until([&] { return !events_of<InputEventKinds::MouseDrag>(portal.sink.events).empty(); }));
  inject(origin.x - 40, origin.y - 30, MOUSEEVENTF_RIGHTUP);
  ASSERT_TRUE(pump_until([&] { return !events_of<InputEventKinds::MouseUp>(portal.sink.events).empty(); }));
  EXPECT_EQ(events_of<InputEventKinds::MouseDrag>(portal.sink.events).back().at, (Point{-40, -30}));
  const auto ups = events_of<InputEventKinds::MouseUp>(portal.sink.events);
  EXPECT_EQ(ups[0].button, MouseButton::Right);
  EXPECT_EQ(ups[0].at, (Point{-40, -30}));
  EXPECT_EQ(GetCapture(), nullptr);

  // Wheels at a client point: notches, the horizontal one turned.
  portal.sink.events.clear();
  inject(origin.x + 60, origin.y + 70, 0);
  inject(origin.x + 60, origin.y + 70, MOUSEEVENTF_WHEEL, static_cast<DWORD>(-240));
  inject(origin.x + 60, origin.y + 70, MOUSEEVENTF_HWHEEL, 120);
  ASSERT_TRUE(pump_until([&] { return events_of<InputEventKinds::Scroll>(portal.sink.events).size() >= 2; }));
  const auto scrolls = events_of<InputEventKinds::Scroll>(portal.sink.events);
  EXPECT_EQ(scrolls[0].at, (Point{60, 70}));
  EXPECT_EQ(scrolls[0].deltaY, -2.0);
  EXPECT_EQ(scrolls[0].deltaX, 0.0);
  // Wine gives the horizontal wheel's point in client coordinates, where
  // Windows documents screen ones (which the portal follows): only its
  // distance is checked.
  EXPECT_EQ(scrolls[1].deltaX, -1.0);
  EXPECT_EQ(scrolls[1].deltaY, 0.0);
}

// The steps of a border drag, given from a timer that the size loop runs:
// the loop starts inside the press's dispatch, so the test cannot move the
// pointer meanwhile.
struct BorderDrag {
  HWND window = nullptr;
  LONG x = 0;
  LONG y = 0;
  int tick = 0;
};
BorderDrag border_drag;

void CALLBACK border_drag_step(HWND, UINT, UINT_PTR, DWORD) {
  BorderDrag& d = border_drag;
  ++d.tick;
  if (d.tick <= 3) {
    inject(d.x + 10 * d.tick, d.y, 0);
  } else if (d.tick == 4) {
    inject(d.x + 30, d.y, MOUSEEVENTF_LEFTUP);
  } else if (d.tick > 400) {
    // Never left hanging: a loop the release did not end is cancelled.
    SendMessageW(d.window, WM_CANCELMODE, 0, 0);
  }
}

// Up then Enter in the portal's menu, typed from a timer the menu's loop
// runs.
int menu_keys_tick = 0;
void CALLBACK choose_last_menu_item(HWND, UINT, UINT_PTR, DWORD) {
  ++menu_keys_tick;
  if (menu_keys_tick > 1) return;
  INPUT keys[4]{};
  const WORD vks[2] = {VK_UP, VK_RETURN};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = vks[i / 2];
    keys[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(vks[i / 2], MAPVK_VK_TO_VSC));
    keys[i].ki.dwFlags = (i % 2) != 0 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}

TEST(PortalWindowInput, MuteChosenInTheAltSpaceMenu) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  SetForegroundWindow(portal.window);
  HMENU menu = GetSystemMenu(portal.window, FALSE);
  ASSERT_NE(menu, nullptr);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMuteCommand, L"Mute Sound");
  portal.state()->sound = std::make_shared<SoundPlayerHold>(SoundPlayer::without_decoder());
  BYTE keys[256]{};
  GetKeyboardState(keys);
  keys[VK_MENU] = 0x80;
  SetKeyboardState(keys);
  menu_keys_tick = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, choose_last_menu_item);
  // A menu the keys did not end is ended after 2 s, so the test never hangs.
  const UINT_PTR guard = SetTimer(nullptr, 0, 2000, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
  SendMessageW(portal.window, WM_SYSKEYDOWN, VK_SPACE, key_lparam(0x39) | (1 << 29));
  KillTimer(nullptr, timer);
  KillTimer(nullptr, guard);
  keys[VK_MENU] = 0;
  SetKeyboardState(keys);
  portal.pump();  // the chosen command comes back posted
  EXPECT_TRUE(portal.state()->muted);
  EXPECT_TRUE((*portal.state()->sound)->muted());
  EXPECT_EQ(portal.link.sounds, (std::vector<bool>{false}));
  EXPECT_NE(GetMenuState(menu, kMuteCommand, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST(PortalWindowInput, ABorderPressRunsTheSizeLoopAndTheBandTheMoveLoop) {
  struct Case {
    const char* name;
    bool border;  // else the title band
    int width;
    int dx;  // of the window's left edge
  };
  const std::vector<Case> cases{{"right border", true, 430, 0}, {"title band", false, 400, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Portal portal(400, 300, true);
    ASSERT_NE(portal.window, nullptr);
    SetForegroundWindow(portal.window);
    RECT r{};
    GetWindowRect(portal.window, &r);
    border_drag = c.border ? BorderDrag{portal.window, r.right - 2, r.top + 150, 0}
                           : BorderDrag{portal.window, r.left + 200, r.top + 15, 0};
    inject(border_drag.x, border_drag.y, 0);
    inject(border_drag.x, border_drag.y, MOUSEEVENTF_LEFTDOWN);
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, border_drag_step);
    // The loop runs inside the press's dispatch and ends with the release.
    const bool done = pump_until([&] {
      RECT now{};
      GetWindowRect(portal.window, &now);
      return border_drag.tick >= 4 && now.left == r.left + c.dx && now.right - now.left == c.width;
    });
    KillTimer(nullptr, timer);
    EXPECT_TRUE(done);
    RECT client{};
    GetClientRect(portal.window, &client);
    EXPECT_EQ(client.right, c.width);
    EXPECT_EQ(client.bottom, 300);
    if (c.border) {
      ASSERT_FALSE(portal.link.resizes.empty());
      EXPECT_EQ(portal.link.resizes.back(), (Size{430, 300})) << "the loop's end reports the size";
    } else {
      EXPECT_TRUE(portal.link.resizes.empty()) << "a move is no resize";
    }
    EXPECT_TRUE(portal.sink.events.empty()) << "a press on the frame is no input for the host";
  }
}



// Black at 160 of 255 over v.
int dimmed(int v) { return (v * 95 + 127) / 255; }

bool inside(const PixelRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A 400 x 300 portal showing a coded 200 x 150 picture: client (x, y) shows
// red x / 2 and green y / 2.
void show_coded_picture(Portal& portal) {
  portal.slot->replace(std::make_shared<Picture>(coded(200, 150)));
  PostMessageW(portal.window, kPictureReadyMessage, 0, 0);
  portal.pump();
}

// Counts pixels that are wrong, reporting the first few.
struct Faults {
  void add(int x, int y, const std::string& what) {
    if (++count <= 3) ADD_FAILURE() << what << " at (" << x << ", " << y << ")";
  }
  int count = 0;
};

TEST(PortalWindowPixels, BannerDimsEveryPixelOutsideItsText) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  show_coded_picture(portal);
  // The connection is lost: the banner over the last picture.
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::ConnectionLost{}}});
  SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  ASSERT_TRUE(portal.state()->frame.status());
  UpdateWindow(portal.window);

  const std::string text = portal.state()->frame.status()->banner_text("Studio");
  const PixelRect measure = banner_measure_box(400, 300, portal.state()->frame.scale());
  const std::int32_t text_height =
      measure_portal_text(portal.window, portal.state()->desk.font, text, measure.right - measure.left);
  ASSERT_GT(text_height, 0);
  const PixelRect box = banner_text_box(measure, 300, text_height);

  const Shot shot(portal.window, 400, 300);
  ASSERT_TRUE(shot.read);
  Faults faults;
  int white = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (inside(box, x, y)) {
        white += shot.white(x, y) ? 1 : 0;
        continue;
      }
      if (std::abs(shot.red(x, y) - dimmed(x / 2)) > 1 || std::abs(shot.green(x, y) - dimmed(y / 2)) > 1 ||
          shot.blue(x, y) != 0) {
        faults.add(x, y, "not the picture dimmed: " + std::to_string(shot.red(x, y)) + ", " +
                             std::to_string(shot.green(x, y)) + ", " + std::to_string(shot.blue(x, y)));
      }
    }
  }
  EXPECT_EQ(faults.count, 0);
  EXPECT_GT(white, 0) << "the banner's text is written";
}

TEST(PortalWindowPixels, BandWithStopOverTheUntouchedPicture) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  show_coded_picture(portal);
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Notice{"Sending 2 files", true, true}}});
  SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  ASSERT_FALSE(portal.state()->frame.status());
  ASSERT_TRUE(portal.state()->frame.notice_layout());
  const NoticeLayout band = *portal.state()->frame.notice_layout();
  ASSERT_TRUE(band.stop_control);
  UpdateWindow(portal.window);

  const Shot shot(portal.window, 400, 300);
  ASSERT_TRUE(shot.read);
  Faults faults;
  int text_white = 0;
  int stop_white = 0;
  int stop_fill = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      const int r = shot.red(x, y);
      const int g = shot.green(x, y);
      const int b = shot.blue(x, y);
      if (y < band.band.top) {
        if (r != x / 2 || g != y / 2 || b != 0) faults.add(x, y, "the picture above the band touched");
      } else if (inside(band.control, x, y)) {
        // The fill, the white word and the grey of its smoothed edges.
        stop_fill += (r == 88 && g == 88 && b == 88) ? 1 : 0;
        stop_white += shot.white(x, y) ? 1 : 0;
        if (r != g || g != b || r < 88) faults.add(x, y, "not the Stop control's grey or white");
      } else if (inside(band.text, x, y)) {
        text_white += shot.white(x, y) ? 1 : 0;
      } else if (std::abs(r - dimmed(x / 2)) > 1 || std::abs(g - dimmed(y / 2)) > 1 || b != 0) {
        faults.add(x, y, "the band not dimmed: " + std::to_string(r) + ", " + std::to_string(g) + ", " +
                             std::to_string(b));
      }
    }
  }
  EXPECT_EQ(faults.count, 0);
  EXPECT_EQ(shot.red(band.control.left, band.control.top), 88);
  const int stop_area = (band.control.right - band.control.left) * (band.control.bottom - band.control.top);
  EXPECT_GT(stop_fill, stop_area / 2) << "the Stop control is filled";
  EXPECT_GT(stop_white, 0) << "Stop is written";
  EXPECT_GT(text_white, 0) << "the notice is written";
}

// The portal follows the sizes the host reports for its window, except
// while a resize of the user's settles; the settle timer's tick is given by
// the test (the window really started it).
TEST(PortalWindowProc, ReportedFramesResizeThePortalUnlessAResizeSettles) {
  struct Step {
    enum Kind { Report, UserResize, SettleTick } kind;
    Rect frame;   // for a report
    Size client;  // for the user's resize: its client size; else the client expected after the step
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::size_t host_resizes;  // resizes the host is asked for
  };
  const std::vector<Case> cases{
      {"a new size is taken at once, where the portal is",
       {{Step::Report, Rect{0, 0, 500, 350}, Size{500, 350}}},
       0},
      {"a move alone changes nothing",
       {{Step::Report, Rect{300, 200, 400, 300}, Size{400, 300}}},
       0},
      {"while the user's resize settles the report waits for the tick",
       {{Step::UserResize, Rect{}, Size{450, 320}},
        {Step::Report, Rect{0, 0, 600, 400}, Size{450, 320}},
        {Step::SettleTick, Rect{}, Size{600, 400}},
        {Step::Report, Rect{0, 0, 500, 300}, Size{500, 300}}},
       1},
      {"the tick gives the host's size even without a report",
       {{Step::UserResize, Rect{}, Size{450, 320}}, {Step::SettleTick, Rect{}, Size{400, 300}}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Portal portal;
    ASSERT_NE(portal.window, nullptr);
    RECT start{};
    GetWindowRect(portal.window, &start);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Report: {
          RemoteWindow moved = portal.state()->frame.window();
          moved.frame = step.frame;
          portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Geometry{moved}}});
          SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
          break;
        }
        case Step::UserResize:
          SetWindowPos(portal.window, nullptr, 0, 0, static_cast<int>(step.client.width),
                       static_cast<int>(step.client.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          break;
        case Step::SettleTick:
          // The window started its settle timer; its tick comes now.
          ASSERT_TRUE(KillTimer(portal.window, kSettleTimer)) << "no settle timer ran";
          SendMessageW(portal.window, WM_TIMER, kSettleTimer, 0);
          break;
      }
      RECT client{};
      GetClientRect(portal.window, &client);
      EXPECT_EQ(client.right, step.client.width);
      EXPECT_EQ(client.bottom, step.client.height);
      RECT now{};
      GetWindowRect(portal.window, &now);
      EXPECT_EQ(now.left, start.left) << "the portal stays where it is";
      EXPECT_EQ(now.top, start.top);
    }
    EXPECT_EQ(portal.link.resizes.size(), c.host_resizes) << "the portal's own sizing is not sent to the host";
  }
}

TEST(PortalWindowProc, ReportedFramesFitTheWorkAreaAndSpareAMaximizedPortal) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(portal.window, MONITOR_DEFAULTTONEAREST), &info));
  const int work_width = info.rcWork.right - info.rcWork.left;
  const int work_height = info.rcWork.bottom - info.rcWork.top;
  // Twice the work area's width, three times its height: a third of each.
  RemoteWindow big = portal.state()->frame.window();
  big.frame = Rect{0, 0, 2.0 * work_width, 3.0 * work_height};
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Geometry{big}}});
  SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  RECT client{};
  GetClientRect(portal.window, &client);
  EXPECT_NEAR(client.right, 2.0 * work_width / 3.0, 1.0);
  EXPECT_NEAR(client.bottom, work_height, 1.0);

  ShowWindow(portal.window, SW_MAXIMIZE);
  portal.pump();
  ASSERT_TRUE(IsZoomed(portal.window));
  RECT maximized{};
  GetWindowRect(portal.window, &maximized);
  big.frame = Rect{0, 0, 300, 200};
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Geometry{big}}});
  SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  RECT now{};
  GetWindowRect(portal.window, &now);
  EXPECT_TRUE(EqualRect(&now, &maximized)) << "a maximized portal keeps its size";
}

// One key through the system's input queue, with the virtual key and the
// scan code given.
void inject_key(WORD vk, WORD scan, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = scan;
  input.ki.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// Z, pressed and released after a case's keys: once its release reached
// the host, every key before it was handled.
constexpr WORD kZScan = 0x2C;
constexpr std::uint16_t kUsageZ = 0x1D;

bool z_released(const std::vector<InputEvent>& events) {
  for (const auto& key : events_of<InputEventKinds::Key>(events)) {
    if (key.usage == kUsageZ && !key.down) return true;
  }
  return false;
}

TEST(PortalWindowInput, InjectedKeysReachTheHostByTheirScanCodes) {
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  SetForegroundWindow(portal.window);
  ASSERT_TRUE(pump_until([&] { return GetFocus() == portal.window; }));
  struct Case {
    const char* name;
    WORD vk;
    WORD scan;
    DWORD extended;
    std::vector<std::uint16_t> usages;  // of the press and the release
  };
  const std::vector<Case> cases{
      {"a letter", 'A', 0x1E, 0, {4, 4}},
      {"an arrow, extended", VK_RIGHT, 0x4D, KEYEVENTF_EXTENDEDKEY, {0x4F, 0x4F}},
      {"a function key", VK_F5, 0x3F, 0, {0x3E, 0x3E}},
      {"by the key alone the scan code is 0: dropped", 'B', 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal.sink.events.clear();
    inject_key(c.vk, c.scan, c.extended);
    inject_key(c.vk, c.scan, c.extended | KEYEVENTF_KEYUP);
    inject_key('Z', kZScan, 0);
    inject_key('Z', kZScan, KEYEVENTF_KEYUP);
    ASSERT_TRUE(pump_until([&] { return z_released(portal.sink.events); }));
    const auto keys = events_of<InputEventKinds::Key>(portal.sink.events);
    ASSERT_EQ(keys.size(), c.usages.size() + 2);
    for (std::size_t i = 0; i < c.usages.size(); ++i) {
      EXPECT_EQ(keys[i].usage, c.usages[i]);
      EXPECT_EQ(keys[i].down, i == 0);
      EXPECT_EQ(keys[i].modifiers.bits & Modifiers::Alt, 0u);
    }
    EXPECT_EQ(keys[c.usages.size()].usage, kUsageZ);
  }
}

// The local clipboard's text goes to the host before the paste key does.
class ClipboardPaste final : public PasteDesk {
 public:
  PasteContent read_clipboard(bool want_files) override {
    ++reads;
    return read_clipboard_for_paste(want_files);
  }
  void send_pasted_files(std::vector<std::filesystem::path>) override { ++file_sends; }
  int reads = 0;
  int file_sends = 0;
};

TEST(PortalWindowInput, ControlVSendsTheClipboardsTextBeforeTheKey) {
  ClipboardPayload text;
  text.text = "pasted \xC3\xAB\xE7\xA7\x8B";
  write_clipboard(text);
  Portal portal(400, 300, true);
  ASSERT_NE(portal.window, nullptr);
  ClipboardPaste paste;
  portal.state()->paste = &paste;
  portal.link.offers = {"clipboard"};
  portal.link.events = &portal.sink.events;
  SetForegroundWindow(portal.window);
  ASSERT_TRUE(pump_until([&] { return GetFocus() == portal.window; }));
  portal.sink.events.clear();
  inject_key(VK_CONTROL, 0x1D, 0);
  inject_key('V', 0x2F, 0);
  inject_key('V', 0x2F, KEYEVENTF_KEYUP);
  inject_key(VK_CONTROL, 0x1D, KEYEVENTF_KEYUP);
  inject_key('Z', kZScan, 0);
  inject_key('Z', kZScan, KEYEVENTF_KEYUP);
  ASSERT_TRUE(pump_until([&] { return z_released(portal.sink.events); }));
  EXPECT_EQ(paste.reads, 1);
  EXPECT_EQ(paste.file_sends, 0);
  ASSERT_EQ(portal.link.payloads.size(), 1u);
  ASSERT_TRUE(portal.link.payloads[0].text);
  EXPECT_EQ(*portal.link.payloads[0].text, *text.text);
  // The V press follows the clipboard, with Control.
  const auto keys = events_of<InputEventKinds::Key>(portal.sink.events);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0].usage, kUsageV);
  EXPECT_TRUE(keys[0].down);
  EXPECT_NE(keys[0].modifiers.bits & Modifiers::Control, 0u);
  std::size_t v_index = 0;
  for (std::size_t i = 0; i < portal.sink.events.size(); ++i) {
    const auto* key = portal.sink.events[i].get_if<InputEventKinds::Key>();
    if (key != nullptr && key->usage == kUsageV) {
      v_index = i;
      break;
    }
  }
  ASSERT_EQ(portal.link.events_at_clipboard.size(), 1u);
  EXPECT_LE(portal.link.events_at_clipboard[0], v_index) << "the clipboard is sent before the V";
}


// Rows for a system DPI of 144, run in a Wine prefix of their own set to it
// (the test "portal_window_144_dpi_test"); the ordinary run leaves them out.
// The banner and band pixel rows run there too, at a scale of 1.5.
TEST(PortalWindowAt144Dpi, ScaleFrameFontAndBandFollowTheDpi) {
  Portal portal;
  ASSERT_NE(portal.window, nullptr);
  ASSERT_EQ(GetDpiForSystem(), 144u) << "run in a prefix whose LogPixels is 144";
  EXPECT_EQ(GetDpiForWindow(portal.window), 144u);
  EXPECT_EQ(portal.state()->frame.scale(), 1.5);
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CXFRAME, 144), 5);
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CXPADDEDBORDER, 144), 0);
  // The message font read at the portal's DPI: "X" is 20 px high (13 at 96).
  EXPECT_EQ(measure_portal_text(portal.window, portal.state()->desk.font, "X", 100), 20);
  HFONT at_96 = create_portal_message_font(1.0);
  ASSERT_NE(at_96, nullptr);
  EXPECT_EQ(measure_portal_text(portal.window, at_96, "X", 100), 13);
  DeleteObject(at_96);

  // The whole window is client from creation (the system's own frame
  // would be 4 px at this DPI).
  RECT client{};
  GetClientRect(portal.window, &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);

  // A one-line band is 32 points: 48 px at the bottom.
  portal.items.push_back(PortalWindowItem{PortalEvent{PortalEventKinds::Notice{"Sending 2 files", true, true}}});
  SendMessageW(portal.window, kItemsQueuedMessage, 0, 0);
  ASSERT_TRUE(portal.state()->frame.notice_layout());
  EXPECT_EQ(portal.state()->frame.notice_layout()->band, (PixelRect{0, 252, 400, 300}));

  // Maximized, the inset is the frame at this DPI: 5 px on every side.
  ShowWindow(portal.window, SW_MAXIMIZE);
  portal.pump();
  ASSERT_TRUE(IsZoomed(portal.window));
  RECT window{};
  GetWindowRect(portal.window, &window);
  GetClientRect(portal.window, &client);
  EXPECT_EQ(client.right, window.right - window.left - 10);
  EXPECT_EQ(client.bottom, window.bottom - window.top - 10);
}

}  // namespace
}  // namespace pavrel::win::portal_window_proc_test
