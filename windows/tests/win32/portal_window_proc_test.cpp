// A real portal window under Wine: the whole window is client, its edges
// and title band answer as borders and caption, a coded picture put in the
// slot is what the window shows (read back from its own context), and the
// host's items reach the frame state.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/win32/portal_window_proc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace pavrel::win {
namespace {

class RecordingLink final : public PortalLink {
 public:
  void resize_window(Size size) override { resizes.push_back(size); }
  void set_backing_scale(double scale) override { scales.push_back(scale); }
  void cancel_transfer() override { ++cancels; }
  void set_sound(bool on) override { sounds.push_back(on); }
  void send_clipboard(ClipboardPayload) override { ++clipboards; }
  bool host_can(std::string_view) override { return false; }
  bool host_is_mac() override { return false; }
  void close() override { ++closes; }
  int cancels = 0;
  int clipboards = 0;
  int closes = 0;
  std::vector<bool> sounds;
  std::vector<Size> resizes;
  std::vector<double> scales;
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
    auto* state = new PortalWindowState(
        link, clock, "Studio", remote, 1.0, slot,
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

  HDC window_dc = GetDC(portal.window);
  HDC memory = CreateCompatibleDC(window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 200;
  info.bmiHeader.biHeight = -160;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  ASSERT_TRUE(BitBlt(memory, 0, 0, 200, 160, window_dc, 0, 0, SRCCOPY));
  GdiFlush();
  int wrong = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 200; ++x) {
      const auto* p = static_cast<const std::uint8_t*>(bits) + (static_cast<std::size_t>(y) * 200 + x) * 4;
      if (p[2] != x / 2 || p[1] != y / 2) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(portal.window, window_dc);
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

}  // namespace
}  // namespace pavrel::win
