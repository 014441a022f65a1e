// The notification-area icon under Windows: the shell's calls (added at
// version 4, changed, removed; a change to an icon the taskbar lost fails
// until the taskbar's restart adds it again as it stood), the picture
// replaced only when its state changes, and the icon's events as the
// taskbar sends them at version 4: a left release opens Settings once, the
// selection after it is ignored, and the menu opens on the context-menu
// event only, where a chosen entry reaches its handler.
//
// The events are posted to the owner window as the taskbar would send them:
// Wine's tray under Xvfb has no window of its own to click without a
// system tray on the display.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/app/tray.hpp"
#include "pavrel/app/win32/main_loop.hpp"
#include "pavrel/app/win32/tray.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::app::win32::tray_icon_test {
namespace {

// Each call to the shell, as made, and its answer.
struct ShellCall {
  DWORD message;
  UINT flags;
  UINT version;
  HICON icon;
  std::wstring tip;
  BOOL answer;
};

std::vector<ShellCall>& calls() {
  static std::vector<ShellCall> made;
  return made;
}

NotifyIconCall watched() {
  return [](DWORD message, NOTIFYICONDATAW* data) {
    const BOOL answer = Shell_NotifyIconW(message, data);
    calls().push_back({message, data->uFlags, data->uVersion, data->hIcon, data->szTip, answer});
    return answer;
  };
}

std::size_t count(DWORD message, UINT flag = 0) {
  std::size_t n = 0;
  for (const ShellCall& call : calls()) n += call.message == message && (call.flags & flag) == flag ? 1 : 0;
  return n;
}

void pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

HostStatus status_of(HostState state, std::size_t open = 0) {
  HostStatus s;
  s.state = std::move(state);
  s.open_windows = open;
  return s;
}

HostState on() { return HostState::On{"10.0.0.2", 47900}; }

std::wstring wide(std::string_view text) {
  const std::u16string units = win::utf8_to_utf16(text);
  return {units.begin(), units.end()};
}

// Deletes the icon behind the tray's back, as a taskbar that ended would
// forget it.
BOOL forget(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = kTrayIconId;
  return Shell_NotifyIconW(NIM_DELETE, &data);
}

void broadcast_taskbar_created() {
  // Posted, so no other program's window is waited for; it is in this
  // thread's queue when the call returns.
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
  pump();
}

TEST(TrayIconTest, AddedAtVersionFourChangedAddedAgainAfterTheTaskbarRestartAndRemoved) {
  calls().clear();
  const HostStatus off = status_of(HostState::Off{});
  HWND owner = nullptr;
  {
    auto tray = Tray::create(tray_image_png(1), "Pavrel: not sharing", tray_menu(off, {}), {}, watched());
    ASSERT_TRUE(tray) << tray.error();
    owner = (*tray)->owner();
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(calls()[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ(calls()[0].tip, L"Pavrel: not sharing");
    EXPECT_TRUE(calls()[0].answer);
    EXPECT_EQ(calls()[1].message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(calls()[1].version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_TRUE(calls()[1].answer);
    // A top-level window, hidden: message-only windows miss the broadcast.
    EXPECT_EQ(GetAncestor(owner, GA_PARENT), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(owner));

    // Tips at the limit are taken whole; a longer one (which the portable
    // tip never is) is cut before a split pair.
    const std::string astral = "\xF0\x9F\x98\x80";  // two units
    struct Row {
      std::string text;
      std::wstring tip;
    };
    const std::vector<Row> rows = {
        {std::string(127, 'a'), std::wstring(127, L'a')},
        {std::string(125, 'a') + astral, std::wstring(125, L'a') + wide(astral)},
        {std::string(126, 'a') + astral, std::wstring(126, L'a')},
        {"Tom & Jerry", L"Tom & Jerry"},
    };
    for (const Row& row : rows) {
      EXPECT_TRUE((*tray)->set_tooltip(row.text)) << row.text;
      EXPECT_EQ(calls().back().message, static_cast<DWORD>(NIM_MODIFY));
      EXPECT_EQ(calls().back().tip, row.tip) << row.text;
    }
    EXPECT_TRUE((*tray)->set_image(tray_image_png(2)));
    const HICON shown = calls().back().icon;
    EXPECT_NE(shown, nullptr);
    EXPECT_NE(shown, calls()[0].icon);
    EXPECT_FALSE((*tray)->set_image(Bytes{1, 2, 3}));
    EXPECT_TRUE((*tray)->set_menu(tray_menu(status_of(on()), {})));

    // A taskbar that forgot the icon refuses changes to it; each change is
    // still what shows once the icon is added again.
    ASSERT_TRUE(forget(owner));
    EXPECT_FALSE((*tray)->set_tooltip("Pavrel: sharing"));
    EXPECT_FALSE((*tray)->set_image(tray_image_png(0)));
    const HICON latest = calls().back().icon;
    const std::size_t adds = count(NIM_ADD);
    broadcast_taskbar_created();
    ASSERT_EQ(count(NIM_ADD), adds + 1);
    const auto added = std::find_if(calls().rbegin(), calls().rend(),
                                    [](const ShellCall& call) { return call.message == NIM_ADD; });
    EXPECT_TRUE(added->answer);
    EXPECT_EQ(added->icon, latest);
    EXPECT_EQ(added->tip, L"Pavrel: sharing");
    EXPECT_EQ(calls().back().message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_TRUE(calls().back().answer);
    EXPECT_TRUE((*tray)->set_tooltip("Pavrel: not sharing"));
  }
  // Gone with the tray, and with it the window.
  EXPECT_EQ(calls().back().message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_TRUE(calls().back().answer);
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(forget(owner));
}

TEST(TrayIconTest, ThePictureChangesOnlyWithItsState) {
  calls().clear();
  auto loop = MainLoop::create({}, L"Pavrel.test-tray-loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_FALSE(loop->has_tray());
  EXPECT_FALSE(loop->set_tray_tooltip("Pavrel: sharing"));
  loop->attach_tray({}, watched());
  const HostStatus first = status_of(HostState::Off{});
  ASSERT_TRUE(loop->create_tray(first, {}));
  EXPECT_TRUE(loop->has_tray());
  // As the setup hook does.
  *loop->tray_icon().lock() = tray_icon_state(first);
  struct Row {
    HostStatus status;
    std::size_t pictures;
  };
  const std::vector<Row> rows = {
      {status_of(HostState::Off{}), 0},      {status_of(HostState::SignedOut{}), 0},
      {status_of(on(), 1), 1},               {status_of(on(), 3), 1},
      {status_of(on()), 2},                  {status_of(on()), 2},
      {status_of(HostState::Failed{"x"}), 3}};
  for (const Row& row : rows) {
    refresh_tray(*loop, loop->tray_icon(), row.status, {});
    EXPECT_EQ(count(NIM_MODIFY, NIF_ICON), row.pictures) << tray_tooltip(row.status);
    EXPECT_EQ(calls().back().message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(calls().back().tip, wide(tray_tooltip(row.status)));
  }
  // The loop's end removes the icon.
  loop->exit(0);
  EXPECT_EQ(loop->run(), 0);
  EXPECT_EQ(calls().back().message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_FALSE(loop->has_tray());
}

// What the owner window saw of menus, and the keys that close each one.
struct MenuScript {
  WNDPROC original = nullptr;
  int opened = 0;
  std::vector<std::pair<UINT, WPARAM>> keys;
  // Runs inside the open menu's loop, as a refresh posted meanwhile would.
  std::function<void()> on_open;
  UINT_PTR guard = 0;
  // Every callback event the owner received, ignored ones included.
  std::vector<UINT> seen;
};

MenuScript& script() {
  static MenuScript held;
  return held;
}

void CALLBACK close_stuck_menu(HWND, UINT, UINT_PTR, DWORD) { EndMenu(); }

LRESULT CALLBACK watching_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTrayCallbackMessage) script().seen.push_back(LOWORD(lparam));
  if (message == WM_INITMENUPOPUP) {
    ++script().opened;
    if (script().on_open) script().on_open();
    // The keys are posted only once a menu is open, so none is left over
    // when no menu opens; they reach the menu's own loop.
    for (const auto& [kind, key] : script().keys) PostMessageW(hwnd, kind, key, 0);
    // Bounded: a menu the keys did not close is closed for the test to
    // fail rather than hang.
    script().guard = SetTimer(nullptr, 0, 10'000, close_stuck_menu);
  }
  if (message == WM_EXITMENULOOP && script().guard != 0) {
    KillTimer(nullptr, std::exchange(script().guard, 0));
  }
  return CallWindowProcW(script().original, hwnd, message, wparam, lparam);
}

TEST(TrayIconTest, ALeftReleaseOpensSettingsAndTheContextMenuEventTheMenu) {
  std::vector<std::string> chosen;
  std::vector<TrayIconEvent> events;
  TrayHandlers handlers{[&](std::string_view id) { chosen.emplace_back(id); },
                        [&](TrayIconEvent event) { events.push_back(event); }};
  // Off, nobody connected: Share This Computer, a separator, Show Windows…
  auto tray = Tray::create(tray_image_png(1), "Pavrel: not sharing", tray_menu(status_of(HostState::Off{}), {}),
                           handlers, watched());
  ASSERT_TRUE(tray) << tray.error();
  HWND owner = (*tray)->owner();
  script().original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watching_procedure)));

  auto send = [&](UINT event) {
    // Version 4: the event in the low word, the icon's id in the high one,
    // the pointer's place in wParam.
    POINT at{};
    GetCursorPos(&at);
    ASSERT_TRUE(PostMessageW(owner, kTrayCallbackMessage, MAKEWPARAM(at.x, at.y), MAKELPARAM(event, kTrayIconId)));
    pump();
  };
  struct Row {
    std::vector<UINT> events;
    std::vector<std::pair<UINT, WPARAM>> keys;
    int menus;
    std::vector<std::string> chosen;
    std::vector<TrayIconEvent> icon_events;
  };
  const std::vector<Row> rows = {
      // A left click: down, up, then the selection, which is no second one.
      {{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, {}, 0, {}, {TrayIconEvent::left_down, TrayIconEvent::left_up}},
      // A right click: the menu on the context-menu event only.
      {{WM_RBUTTONDOWN, WM_RBUTTONUP}, {}, 0, {}, {TrayIconEvent::right_down, TrayIconEvent::right_up}},
      {{WM_CONTEXTMENU}, {{WM_KEYDOWN, VK_ESCAPE}}, 1, {}, {}},
      {{WM_CONTEXTMENU}, {{WM_KEYDOWN, VK_DOWN}, {WM_CHAR, L'\r'}}, 1, {"share"}, {}},
      {{WM_CONTEXTMENU}, {{WM_KEYDOWN, VK_DOWN}, {WM_KEYDOWN, VK_DOWN}, {WM_CHAR, L'\r'}}, 1, {"windows"}, {}},
      {{NIN_KEYSELECT, WM_MOUSEMOVE}, {}, 0, {}, {TrayIconEvent::move}},
  };
  for (const bool after_restart : {false, true}) {
    if (after_restart) {
      // As after the taskbar's restart: the icon forgotten, then added
      // again when the broadcast comes.
      ASSERT_TRUE(forget(owner));
      broadcast_taskbar_created();
      ASSERT_EQ(calls().back().message, static_cast<DWORD>(NIM_SETVERSION));
      EXPECT_TRUE(calls().back().answer);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      script().opened = 0;
      script().keys = row.keys;
      chosen.clear();
      events.clear();
      for (const UINT event : row.events) send(event);
      EXPECT_EQ(script().opened, row.menus) << i;
      EXPECT_EQ(chosen, row.chosen) << i;
      EXPECT_EQ(events, row.icon_events) << i;
    }
  }
}

TEST(TrayIconTest, AMenuSetWhileOpenWaitsUntilItCloses) {
  std::vector<std::string> chosen;
  TrayHandlers handlers{[&](std::string_view id) { chosen.emplace_back(id); }, {}};
  auto tray = Tray::create(tray_image_png(1), "Pavrel: not sharing", tray_menu(status_of(HostState::Off{}), {}),
                           handlers, watched());
  ASSERT_TRUE(tray) << tray.error();
  HWND owner = (*tray)->owner();
  script().original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watching_procedure)));
  // A refresh while the menu is open gives a menu whose first entry
  // differs: the open menu's choice still names its own entry, and the
  // next opening shows the new one.
  std::vector<TrayMenuItem> joined = tray_menu(status_of(HostState::SignedOut{}), {});
  joined.insert(joined.begin(), {TrayMenuItem::Kind::item, "join", "Desk Wants to Join", false, true});
  script().opened = 0;
  script().keys = {{WM_KEYDOWN, VK_DOWN}, {WM_CHAR, L'\r'}};
  script().on_open = [&] {
    EXPECT_TRUE((*tray)->set_menu(joined));
    script().on_open = nullptr;
  };
  POINT at{};
  GetCursorPos(&at);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        PostMessageW(owner, kTrayCallbackMessage, MAKEWPARAM(at.x, at.y), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId)));
    pump();
  }
  EXPECT_EQ(script().opened, 2);
  EXPECT_EQ(chosen, (std::vector<std::string>{"share", "join"}));
}

// Wine, without a system tray on the display, shows the icons as children
// of a window of its own.
constexpr const wchar_t* kWineTrayClass = L"__winex11_standalone_tray";

// Whether Wine shows icons in a tray window of its own, asked before the
// program adds its icon: the window comes with the first icon the desktop
// shows, so an icon of this test's own, added straight to the shell, is
// shown and removed first. A tray that missed the program's own icon is
// then the test's failure, never its skip.
bool wine_shows_its_own_tray() {
  if (FindWindowW(kWineTrayClass, nullptr) != nullptr) return true;
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (owner == nullptr) return false;
  NOTIFYICONDATAW probe{};
  probe.cbSize = sizeof(probe);
  probe.hWnd = owner;
  probe.uID = 1;
  probe.uFlags = NIF_ICON;
  probe.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // the system's application icon
  const bool added = Shell_NotifyIconW(NIM_ADD, &probe) != FALSE;
  const bool shown = FindWindowW(kWineTrayClass, nullptr) != nullptr;
  if (added) Shell_NotifyIconW(NIM_DELETE, &probe);
  DestroyWindow(owner);
  return shown;
}

// The icons in that window; none where there is no such window.
std::vector<HWND> wine_tray_icons() {
  std::vector<HWND> out;
  HWND tray = FindWindowW(kWineTrayClass, nullptr);
  if (tray == nullptr) return out;
  for (HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon != nullptr;
       icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr)) {
    out.push_back(icon);
  }
  return out;
}

// Until the owner has heard the event. Bounded: the icon's window belongs
// to Wine's explorer, another process, which may never send it.
bool wait_for_event(UINT event, DWORD patience_ms) {
  const DWORD deadline = GetTickCount() + patience_ms;
  for (;;) {
    pump();
    if (std::find(script().seen.begin(), script().seen.end(), event) != script().seen.end()) return true;
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(deadline - now) <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
  }
}

void press(DWORD down, DWORD up) {
  INPUT input[2]{};
  input[0].type = INPUT_MOUSE;
  input[0].mi.dwFlags = down;
  input[1].type = INPUT_MOUSE;
  input[1].mi.dwFlags = up;
  ASSERT_EQ(SendInput(2, input, sizeof(INPUT)), 2u);
}

// The icon among those that appeared with ours that answers the pointer
// passing over it: other programs of the test run may add icons too.
HWND find_ours(const std::vector<HWND>& before) {
  for (HWND icon : wine_tray_icons()) {
    if (std::find(before.begin(), before.end(), icon) != before.end()) continue;
    RECT place{};
    GetWindowRect(icon, &place);
    script().seen.clear();
    SetCursorPos((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &move, sizeof(INPUT));
    if (wait_for_event(WM_MOUSEMOVE, 5'000)) return icon;
  }
  return nullptr;
}

TEST(TrayIconTest, RealClicksOnWinesTray) {
  if (!wine_shows_its_own_tray()) {
    GTEST_SKIP() << "no tray window of Wine's own came with an icon of the test's: real clicks are driven only "
                    "under Wine without a system tray";
  }
  std::vector<std::string> chosen;
  std::vector<TrayIconEvent> events;
  TrayHandlers handlers{[&](std::string_view id) { chosen.emplace_back(id); },
                        [&](TrayIconEvent event) { events.push_back(event); }};
  const std::vector<HWND> before = wine_tray_icons();
  auto tray = Tray::create(tray_image_png(1), "Pavrel: not sharing", tray_menu(status_of(HostState::Off{}), {}),
                           handlers, watched());
  ASSERT_TRUE(tray) << tray.error();
  HWND owner = (*tray)->owner();
  script().original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watching_procedure)));
  script().on_open = nullptr;
  for (const bool after_restart : {false, true}) {
    std::vector<HWND> known = before;
    if (after_restart) {
      known = wine_tray_icons();
      ASSERT_TRUE(forget(owner));
      broadcast_taskbar_created();
      ASSERT_TRUE(calls().back().answer);
    }
    ASSERT_NE(find_ours(known), nullptr) << after_restart;

    // Left: the release, then the selection, which is ignored; Settings
    // would open once.
    script().seen.clear();
    script().opened = 0;
    events.clear();
    press(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(wait_for_event(NIN_SELECT, 10'000)) << after_restart;
    EXPECT_EQ(std::count(events.begin(), events.end(), TrayIconEvent::left_up), 1);
    std::size_t settings = 0;
    for (TrayIconEvent event : events) settings += tray_icon_effect(event) == TrayEffect::show_settings ? 1 : 0;
    EXPECT_EQ(settings, 1u);
    EXPECT_EQ(script().opened, 0);

    // Right: the release, then the context-menu event, which opens the
    // menu; Down and Enter choose its first entry.
    script().seen.clear();
    script().keys = {{WM_KEYDOWN, VK_DOWN}, {WM_CHAR, L'\r'}};
    chosen.clear();
    press(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    ASSERT_TRUE(wait_for_event(WM_CONTEXTMENU, 10'000)) << after_restart;
    EXPECT_NE(std::find(script().seen.begin(), script().seen.end(), WM_RBUTTONUP), script().seen.end());
    EXPECT_EQ(script().opened, 1);
    EXPECT_EQ(chosen, std::vector<std::string>{"share"});
  }
}

}  // namespace
}  // namespace pavrel::app::win32::tray_icon_test
