// The backend on real windows under a real window manager: windows this test
// makes, and another program's (window_peer, with a version resource). The
// window manager's two questions are answered by a seam from the window
// rectangle and a chosen cloaked set, so that the rest runs for real; one
// test keeps the system's answers.

#include "pavrel/windows/win32/windows_backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/os/process.hpp"
#include "pavrel/windows/win32/app_identity.hpp"
#include "pavrel/windows/win32/session_lock.hpp"
#include "pavrel/windows/win32/window_capture.hpp"
#include "pavrel/windows/win32/window_list.hpp"
#include "pavrel/testing/process.hpp"
#include "pavrel/testing/recording_power_calls.hpp"
#include "pavrel/testing/win32/process_loopback_answer.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/testing/win32/system_abilities.hpp"

namespace pavrel::win::windows_backend_test {
namespace {

using pavrel::testing::ChildProcess;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The window rectangle as the visible frame; cloaked when chosen.
class ScriptedDwm final : public DwmQueries {
 public:
  std::optional<bool> cloaked(HWND window) override {
    std::lock_guard lock(mutex_);
    return cloaked_.contains(window);
  }
  std::optional<FrameRect> extended_frame_bounds(HWND window) override {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return std::nullopt;
    return FrameRect{rect.left, rect.top, rect.right, rect.bottom};
  }
  void cloak(HWND window, bool on) {
    std::lock_guard lock(mutex_);
    if (on) {
      cloaked_.insert(window);
    } else {
      cloaked_.erase(window);
    }
  }

 private:
  std::mutex mutex_;
  std::set<HWND> cloaked_;
};

// Windows has no signal for these changes; they are asked until they hold.
template <class Condition>
bool wait_until(Condition condition, milliseconds limit = milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The test's own windows, on a thread that pumps their messages. Their
// procedure answers hit tests as the test scripts: caption in the top 30
// rows, a close button at x 360 to 400 of it; or hangs for 300 ms.
std::atomic<bool> hit_test_hangs{false};

LRESULT CALLBACK own_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCHITTEST) {
    if (hit_test_hangs) {
      Sleep(300);
      return HTCAPTION;
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    const int x = static_cast<short>(LOWORD(l)) - rect.left;
    const int y = static_cast<short>(HIWORD(l)) - rect.top;
    if (y < 30) return x >= 360 && x < 400 ? HTCLOSE : HTCAPTION;
    return HTCLIENT;
  }
  return DefWindowProcW(window, message, w, l);
}

class OwnWindows {
 public:
  OwnWindows() {
    std::promise<void> made;
    auto done = made.get_future();
    thread_ = std::thread([this, &made] {
      HINSTANCE instance = GetModuleHandleW(nullptr);
      for (const wchar_t* name : {L"PavrelOwnWindow", L"ApplicationFrameWindow"}) {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = own_proc;
        window_class.hInstance = instance;
        window_class.lpszClassName = name;
        window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassW(&window_class);
      }
      plain = CreateWindowExW(0, L"PavrelOwnWindow", L"Own window", WS_POPUP | WS_VISIBLE, -100, 60, 400, 300, nullptr,
                              nullptr, instance, nullptr);
      frame = CreateWindowExW(0, L"ApplicationFrameWindow", L"Store app", WS_POPUP | WS_VISIBLE, 500, 60, 300, 200,
                              nullptr, nullptr, instance, nullptr);
      thread_id_ = GetCurrentThreadId();
      made.set_value();
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      DestroyWindow(frame);
      DestroyWindow(plain);
    });
    done.get();
  }
  ~OwnWindows() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

  HWND plain = nullptr;
  HWND frame = nullptr;

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

// Another program's window (or CoreWindow child), in a process of its own.
class Peer {
 public:
  explicit Peer(const std::string& title, HWND parent = nullptr) {
    const std::string name = "PavrelWindowPeer" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++count_);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    std::vector<std::string> args = {name, title};
    if (parent != nullptr) args.push_back(std::to_string(reinterpret_cast<std::intptr_t>(parent)));
    auto child = ChildProcess::spawn(os::program_folder() + "window_peer.exe", args);
    if (child) {
      child_.emplace(std::move(*child));
      if (WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0) {
        const std::wstring wide(title.begin(), title.end());
        window = parent != nullptr ? FindWindowExW(parent, nullptr, L"Windows.UI.Core.CoreWindow", wide.c_str())
                                   : FindWindowW(L"PavrelWindowPeer", wide.c_str());
      }
    }
    CloseHandle(ready);
    if (window != nullptr) process = window_process(window);
  }
  ~Peer() { close(); }

  void close() {
    if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    window = nullptr;
    if (child_) child_->wait_until(std::chrono::steady_clock::now() + seconds(10));
    child_.reset();
  }

  HWND window = nullptr;
  std::uint32_t process = 0;

 private:
  static inline int count_ = 0;
  std::optional<ChildProcess> child_;
};

std::optional<RemoteWindow> listed(const std::vector<RemoteWindow>& windows, HWND window) {
  for (const RemoteWindow& record : windows) {
    if (record.id == window_id(window)) return record;
  }
  return std::nullopt;
}

class WindowsBackendTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedDwm> dwm = std::make_shared<ScriptedDwm>();
  WindowsBackend backend{"Desk", "machine-1", WindowsBackendParts{dwm, nullptr, nullptr, nullptr}};
};

TEST_F(WindowsBackendTest, HelloNamesThisComputer) {
  const Hello hello = backend.build_hello();
  EXPECT_EQ(hello.protocolVersion, 18u);
  EXPECT_EQ(hello.machineName, "Desk");
  EXPECT_EQ(hello.machineID, "machine-1");
  EXPECT_EQ(hello.capabilities, (std::vector<std::string>{"sound", "clipboard", "files"}));
  EXPECT_EQ(hello.platform, Platform::windows);
}

TEST_F(WindowsBackendTest, ListsAnotherProgramsWindowsNeverOwnOnes) {
  OwnWindows own;
  Peer peer("Listed peer");
  ASSERT_NE(peer.window, nullptr);
  const std::vector<RemoteWindow> windows = backend.list_windows();

  const auto record = listed(windows, peer.window);
  ASSERT_TRUE(record.has_value());
  RECT rect{};
  GetWindowRect(peer.window, &rect);
  const double scale = dpi_scale(GetDpiForWindow(peer.window));
  EXPECT_EQ(record->title, "Listed peer");
  EXPECT_EQ(record->appName, "Pavrel Window Peer");  // the version description
  EXPECT_EQ(record->bundleID, "window_peer.exe");
  EXPECT_EQ(record->pid, static_cast<std::int32_t>(peer.process));
  EXPECT_EQ(record->frame, (Rect{rect.left / scale, rect.top / scale, (rect.right - rect.left) / scale,
                                 (rect.bottom - rect.top) / scale}));
  EXPECT_EQ(record->layer, 0);
  EXPECT_TRUE(record->isOnScreen);
  EXPECT_FALSE(record->isOnOtherSpace);

  for (const RemoteWindow& window : windows) EXPECT_NE(window.pid, static_cast<std::int32_t>(GetCurrentProcessId()));
  EXPECT_FALSE(listed(windows, own.plain).has_value());
  EXPECT_FALSE(backend.find_window(window_id(own.plain)).has_value());
  EXPECT_EQ(share_refusal(own.plain, GetCurrentProcessId(), *dwm), ShareRefusal::own_process);

  // Cloaked: not listed, but found with isOnScreen false.
  dwm->cloak(peer.window, true);
  EXPECT_FALSE(listed(backend.list_windows(), peer.window).has_value());
  const auto cloaked = backend.find_window(window_id(peer.window));
  ASSERT_TRUE(cloaked.has_value());
  EXPECT_FALSE(cloaked->isOnScreen);
  dwm->cloak(peer.window, false);

  // Hidden: not listed, still found.
  ShowWindow(peer.window, SW_HIDE);
  ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(peer.window); }));
  EXPECT_FALSE(listed(backend.list_windows(), peer.window).has_value());
  const auto hidden = backend.find_window(window_id(peer.window));
  ASSERT_TRUE(hidden.has_value());
  EXPECT_FALSE(hidden->isOnScreen);
  EXPECT_EQ(hidden->title, "Listed peer");
}

TEST_F(WindowsBackendTest, FindWindowRefusesWhatIsNoWindowOfAnotherProgram) {
  OwnWindows own;
  HWND closed = nullptr;
  {
    Peer peer("Soon closed");
    ASSERT_NE(peer.window, nullptr);
    closed = peer.window;
    EXPECT_TRUE(backend.find_window(window_id(closed)).has_value());
  }
  struct Row {
    const char* what;
    std::uint32_t id;
  };
  const Row rows[] = {
      {"zero", 0},
      {"0xFFFF", 0xFFFF},
      {"0xFFFFFFFF", 0xFFFFFFFF},
      {"0xFFFFFFFD", 0xFFFFFFFD},
      {"closed", window_id(closed)},
      {"own", window_id(own.plain)},
      {"own store frame", window_id(own.frame)},
  };
  for (const Row& row : rows) EXPECT_FALSE(backend.find_window(row.id).has_value()) << row.what;

  // The desktop window is another process's window: a viewer that names it
  // gets it described, as any window it names that exists.
  HWND desktop = GetDesktopWindow();
  if (window_process(desktop) != GetCurrentProcessId()) {
    EXPECT_TRUE(backend.find_window(window_id(desktop)).has_value());
  }
}

TEST_F(WindowsBackendTest, AppsArePrunedWhenTheProcessLeaves) {
  Peer peer("Leaving peer");
  ASSERT_NE(peer.window, nullptr);
  ASSERT_TRUE(listed(backend.list_windows(), peer.window).has_value());
  EXPECT_TRUE(backend.apps().find_by_id("window_peer.exe").has_value());

  const auto icon = backend.load_app_icon("window_peer.exe");
  EXPECT_TRUE(backend.icons().has("window_peer.exe"));
  if (icon) {
    EXPECT_EQ(Bytes(icon->begin(), icon->begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
  }
  EXPECT_EQ(backend.load_app_icon("never-listed.exe"), std::nullopt);
  EXPECT_FALSE(backend.icons().has("never-listed.exe"));

  peer.close();
  backend.list_windows();
  EXPECT_FALSE(backend.apps().find_by_id("window_peer.exe").has_value());
  // The icon stays cached for the life of the process.
  EXPECT_TRUE(backend.icons().has("window_peer.exe"));
}

TEST_F(WindowsBackendTest, StoreAppFrameIsItsContentsProcess) {
  OwnWindows own;
  Peer content("Store content", own.frame);
  ASSERT_NE(content.window, nullptr);
  EXPECT_NE(content.process, GetCurrentProcessId());
  EXPECT_EQ(resolve_app_frame_window(own.frame), content.process);
  EXPECT_EQ(resolve_app_frame_window(own.plain), GetCurrentProcessId());
  AppCache apps;
  const RemoteWindow record = describe_window(own.frame, apps, *dwm);
  EXPECT_EQ(record.pid, static_cast<std::int32_t>(content.process));
  EXPECT_EQ(record.appName, "Pavrel Window Peer");
  EXPECT_EQ(record.title, "Store app");
}

TEST_F(WindowsBackendTest, ResizeAsksForTheSizeWithoutMoving) {
  OwnWindows own;
  RemoteWindow window;
  window.id = window_id(own.plain);
  const double scale = dpi_scale(GetDpiForWindow(own.plain));
  struct Row {
    double width, height;
    LONG pixels_wide, pixels_high;
  };
  const Row rows[] = {
      {320, 240, std::lround(320 * scale), std::lround(240 * scale)},
      {std::nan(""), -5, 1, 1},
      {250.4, 0, std::lround(250.4 * scale), 1},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(backend.resize_window(window, row.width, row.height).has_value());
    RECT rect{};
    EXPECT_TRUE(wait_until([&] {
      GetWindowRect(own.plain, &rect);
      return rect.right - rect.left == row.pixels_wide && rect.bottom - rect.top == row.pixels_high;
    })) << row.width << " x " << row.height << ": " << rect.right - rect.left << " x " << rect.bottom - rect.top;
    EXPECT_EQ(rect.left, -100);
    EXPECT_EQ(rect.top, 60);
  }
  RemoteWindow gone;
  gone.id = 0xFFFFFFFD;
  EXPECT_FALSE(backend.resize_window(gone, 10, 10).has_value());
}

TEST_F(WindowsBackendTest, TitleBarFromTheWindowsOwnHitTests) {
  OwnWindows own;
  RemoteWindow window;
  window.id = window_id(own.plain);
  SetWindowPos(own.plain, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const double scale = dpi_scale(GetDpiForWindow(own.plain));
  const auto bar = backend.find_title_bar(window);
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->band, (Rect{0, 0, 400 / scale, 30 / scale}));
  ASSERT_EQ(bar->controls.size(), 1u);
  EXPECT_EQ(bar->controls[0], (Rect{356 / scale, 0, 44 / scale, 30 / scale}));

  hit_test_hangs = true;
  EXPECT_FALSE(backend.find_title_bar(window).has_value());
  hit_test_hangs = false;
}

// Input goes through the input rules onto the frame the backend measures.
TEST_F(WindowsBackendTest, PointerInputLandsOnTheMeasuredFrame) {
  OwnWindows own;
  RemoteWindow window;
  window.id = window_id(own.plain);
  RECT rect{};
  GetWindowRect(own.plain, &rect);
  const double scale = dpi_scale(GetDpiForWindow(own.plain));
  EXPECT_EQ(backend.inject_input(window, InputEvent::MouseMove{{150 / scale, 40 / scale}, {}}), std::nullopt);
  POINT cursor{};
  EXPECT_TRUE(wait_until([&] { return GetCursorPos(&cursor) && cursor.x == rect.left + 150 && cursor.y == rect.top + 40; }))
      << cursor.x << ", " << cursor.y << " for a frame at " << rect.left << ", " << rect.top;
  EXPECT_EQ(backend.clipboard_sequence(), GetClipboardSequenceNumber());
}

// A minimized window is restored for a stream first, and refused for a
// thumbnail. Where the system has Windows.Graphics.Capture (asked of it
// here) the stream starts; Wine 8 has none, and a capture there ends where
// the Direct3D device would become a Windows Runtime one, before any power
// is asked.
TEST_F(WindowsBackendTest, AStreamRestoresAMinimizedWindowWithoutActivatingIt) {
  auto power = std::make_shared<testing::RecordingPowerCalls>();
  WindowsBackend streaming{"Desk", "machine-1", WindowsBackendParts{dwm, nullptr, nullptr, power}};
  Peer peer("Minimized peer");
  ASSERT_NE(peer.window, nullptr);
  ShowWindow(peer.window, SW_MINIMIZE);
  // The peer's own thread minimizes it: bounded, as the window manager is.
  ASSERT_TRUE(wait_until([&] { return IsIconic(peer.window) != FALSE; }));
  // Another program's window in the foreground (a minimized window can
  // stay the foreground one here).
  Peer other("Foreground peer");
  ASSERT_NE(other.window, nullptr);
  SetForegroundWindow(other.window);
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }));

  auto refused = start_window_capture(peer.window, false, *power);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "That window is minimized.");
  EXPECT_TRUE(IsIconic(peer.window)) << "a thumbnail leaves it minimized";

  const auto record = streaming.find_window(window_id(peer.window));
  ASSERT_TRUE(record.has_value());
  const testing::WindowCaptureAbility system = testing::system_window_capture();
  auto stream = streaming.start_capture(*record);
  // The restore is asked without waiting: bounded, as above.
  EXPECT_TRUE(wait_until([&] { return IsIconic(peer.window) == FALSE; }));
  // Wine may hand the foreground to its desktop meanwhile; never to the
  // restored window.
  EXPECT_NE(GetForegroundWindow(), peer.window) << "restored, not activated";
  if (system.available()) {
    EXPECT_TRUE(stream.has_value()) << "this system captures windows, the program didn't: " << stream.error();
    return;
  }
  ASSERT_FALSE(stream.has_value()) << "a capture started where the system has none";
  if (!system.device_export) {
    EXPECT_EQ(stream.error(), testing::format_message(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)));
  } else {
    EXPECT_EQ(stream.error(), testing::format_message(system.item_factory));
  }
  EXPECT_TRUE(power->calls.empty()) << "no power asked for a capture that never started";
  EXPECT_EQ(streaming.take_thumbnail(*record), std::nullopt);
}

// Made where Media Foundation lists Windows' H.264 encoder (asked of it
// here); Wine 8 lists none, and the encoder's class is not registered.
TEST_F(WindowsBackendTest, AnEncoderWhereTheSystemListsOne) {
  const bool listed = testing::system_lists_h264_encoder();
  auto encoder = backend.create_encoder(640, 480, 3'000'000);
  if (listed) {
    EXPECT_TRUE(encoder.has_value()) << "the system lists its H.264 encoder, the program made none: "
                                     << encoder.error();
    return;
  }
  ASSERT_FALSE(encoder.has_value()) << "an encoder made where the system lists none";
  EXPECT_EQ(encoder.error(), "Windows' H.264 encoder isn't available: 0x80040154");
}

// The sound is asked for the window's own process: the program's answer is
// the system's own (asked here): a capture where it shares the process's
// sound, else its refusal's text (Wine 8 has no process loopback and
// answers "file not found").
TEST_F(WindowsBackendTest, AppSoundIsAskedForTheWindowsProcess) {
  const auto system = testing::system_process_loopback(GetCurrentProcessId());
  ASSERT_TRUE(system.has_value()) << "the system's own activation did not complete within 5 s";
  RemoteWindow window;
  window.pid = static_cast<std::int32_t>(GetCurrentProcessId());
  auto sound = backend.capture_app_sound(window);
  if (SUCCEEDED(*system)) {
    EXPECT_TRUE(sound.has_value()) << "the system shares this process's sound, the program didn't: " << sound.error();
    return;
  }
  ASSERT_FALSE(sound.has_value()) << "a capture started where the system refuses one";
  EXPECT_EQ(sound.error(), "Windows wouldn't share that app's sound: " + testing::format_message(*system));
}

// Received files land in Downloads (under Wine linked to the real home
// folder, so nothing is written there) and the data folder's Pasted and
// Offered; the free space and the mark are those of the folder calls.
TEST_F(WindowsBackendTest, FoldersFreeSpaceAndTheDownloadedMark) {
  const auto folders = backend.file_folders();
  ASSERT_TRUE(folders.has_value());
  EXPECT_FALSE(folders->downloads.empty());
  EXPECT_EQ(folders->pasted, data_dir() / "Pasted");
  EXPECT_EQ(folders->offered, data_dir() / "Offered");
  EXPECT_GT(backend.free_space(os::program_folder()).value_or(0), 0u);
  EXPECT_EQ(backend.free_space(os::program_folder() + "no such folder\\"), std::nullopt);
  const auto marked = backend.mark_downloaded(os::program_folder() + "no such folder\\nothing.txt");
  ASSERT_FALSE(marked.has_value());
  EXPECT_FALSE(marked.error().text.empty());
}

TEST_F(WindowsBackendTest, FilesOpenForSharedReading) {
  const std::string path = os::program_folder() + "window_peer.exe";
  EXPECT_TRUE(backend.can_open_file(path));
  auto reader = backend.open_file(path);
  ASSERT_TRUE(reader.has_value());
  std::uint8_t head[2] = {};
  ASSERT_EQ((*reader)->read(head).value_or(0), 2u);
  EXPECT_EQ(head[0], 'M');
  EXPECT_EQ(head[1], 'Z');
  EXPECT_FALSE(backend.can_open_file(os::program_folder() + "no such file"));
  const auto missing = backend.open_file(os::program_folder() + "no such file");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().os_code, ERROR_FILE_NOT_FOUND);
}

TEST(AppIdentity, AnotherProgramANonexistentProcessAndThisOne) {
  Peer peer("Identified peer");
  ASSERT_NE(peer.window, nullptr);
  const AppInfo app = app_for_process(peer.process);
  EXPECT_EQ(app.id, "window_peer.exe");
  EXPECT_EQ(app.name, "Pavrel Window Peer");
  ASSERT_TRUE(app.path.has_value());
  EXPECT_TRUE(app.path->ends_with("\\window_peer.exe")) << *app.path;
  EXPECT_NE(process_start_time(peer.process), 0u);
  EXPECT_EQ(process_start_time(peer.process), process_start_time(peer.process));

  const std::uint32_t gone = 0xFFFFFFF0;
  EXPECT_EQ(app_for_process(gone), (AppInfo{"unknown.exe", "unknown", std::nullopt, std::nullopt}));
  EXPECT_EQ(process_start_time(gone), 0u);

  // This test program has no version description: its name is its stem.
  const AppInfo own = app_for_process(GetCurrentProcessId());
  EXPECT_EQ(own.id, "windows_backend_test.exe");
  EXPECT_EQ(own.name, "windows_backend_test");
}

TEST(AppIdentity, AnUnknownAumidGivesNoUsableNameAndAtMostAPlaceholderIcon) {
  const std::string aumid = "Pavrel.NoSuchApp_0000!App";
  const auto name = shell_app_name(aumid);
  if (name) {
    EXPECT_TRUE(is_blank(*name)) << *name;
  }
  const AppInfo app = app_info_from(std::nullopt, aumid, name, std::nullopt);
  EXPECT_EQ(app.id, aumid);
  EXPECT_EQ(app.name, "unknown");
  const auto icon = app_icon_png(app);
  if (icon) {
    ASSERT_GE(icon->size(), 8u);
    EXPECT_EQ(Bytes(icon->begin(), icon->begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
  }
  EXPECT_EQ(app_icon_png(AppInfo{"x.exe", "x", std::nullopt, std::nullopt}), std::nullopt);
}

// Under Wine the session query fails, so the answer stays false.
TEST_F(WindowsBackendTest, LockStateFallsBackToUnlocked) {
  if (testing::system_session_query_answers()) {
    GTEST_SKIP() << "WTSQuerySessionInformationW answers for this session here: nothing to fall back from";
  }
  EXPECT_EQ(query_session_locked(), std::nullopt);
  EXPECT_FALSE(backend.is_locked());
}

// The window manager's real answers. Without one (Wine) both queries fail:
// every visible window then has a zero frame and is not listed, and only
// minimized ones are.
TEST(WindowsBackendSystemDwm, WithoutTheWindowManagerOnlyMinimizedWindowsAreListed) {
  Peer peer("Real queries peer");
  ASSERT_NE(peer.window, nullptr);
  if (SUCCEEDED(testing::system_frame_bounds_answer(peer.window))) {
    GTEST_SKIP() << "DwmGetWindowAttribute answers here: the window manager runs";
  }
  EXPECT_FALSE(system_dwm()->extended_frame_bounds(peer.window).has_value());
  EXPECT_EQ(system_dwm()->cloaked(peer.window), std::nullopt);
  WindowsBackend backend("Desk", "machine-1");
  EXPECT_FALSE(listed(backend.list_windows(), peer.window).has_value());
  ShowWindow(peer.window, SW_MINIMIZE);
  ASSERT_TRUE(wait_until([&] { return IsIconic(peer.window) != FALSE; }));
  const auto record = listed(backend.list_windows(), peer.window);
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(record->isOnScreen);
  EXPECT_GT(record->frame.width, 0);
}

}  // namespace
}  // namespace pavrel::win::windows_backend_test
