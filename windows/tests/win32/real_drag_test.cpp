// Real OLE drags on the shared desktop, driven by injected input: the drag
// catcher takes (or not) a drag that another thread starts, as a drag that
// left a shared window would be, and starts again after the system had no
// thread for it; files dragged out of a portal reach a
// target that reads them, or nothing is fetched when the drag is cancelled.

#include "pavrel/windows/win32/drag_catcher.hpp"

#include <gtest/gtest.h>
#include <ole2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "pavrel/core/os/files.hpp"
#include "pavrel/core/os/process.hpp"
#include "pavrel/windows/win32/drag_out.hpp"
#include "pavrel/windows/win32/file_drop_target.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/win32/scripted_drag.hpp"

namespace pavrel::win::real_drag_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void inject(LONG x, LONG y, DWORD buttons) {
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int w = std::max(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2), h = std::max(GetSystemMetrics(SM_CYVIRTUALSCREEN), 2);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>((static_cast<long long>(x) - vx) * 65535 / (w - 1));
  input.mi.dy = static_cast<LONG>((static_cast<long long>(y) - vy) * 65535 / (h - 1));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | buttons;
  SendInput(1, &input, sizeof input);
}

struct DragRun {
  CaughtDrag caught;
  HRESULT drag_result = E_FAIL;
};

// The window that starts the drag when the button goes down in it, as a
// file manager does.
struct DragWindow {
  IDropSource* source = nullptr;
  IDataObject* data = nullptr;
  HRESULT result = E_FAIL;
};

LRESULT CALLBACK drag_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN) {
    auto* drag = reinterpret_cast<DragWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    DWORD effect = 0;
    drag->result = DoDragDrop(drag->data, drag->source, DROPEFFECT_COPY, &effect);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Presses the button in a window of another thread, which starts a drag of
// the data, and catches the drag once its loop runs.
DragRun catch_a_drag(bool files, const std::vector<fs::path>& paths) {
  testing::ScriptedDropSource source;
  testing::ScriptedDataObject data(files ? testing::ScriptedDataObject::Offer::files
                                         : testing::ScriptedDataObject::Offer::text,
                                   paths);
  DragWindow drag{&source, &data};
  std::mutex mutex;
  std::condition_variable shown;
  HWND window = nullptr;
  std::thread dragging([&] {
    OleInitialize(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = drag_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"PavrelTestDragSource";
    RegisterClassW(&window_class);
    HWND made = CreateWindowExW(WS_EX_TOPMOST, L"PavrelTestDragSource", L"source", WS_POPUP | WS_VISIBLE, 300, 200,
                                200, 200, nullptr, nullptr, window_class.hInstance, nullptr);
    SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&drag));
    {
      std::lock_guard held(mutex);
      window = made;
    }
    shown.notify_all();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(made);
    OleUninitialize();
  });
  {
    std::unique_lock held(mutex);
    shown.wait(held, [&] { return window != nullptr; });
  }
  inject(400, 300, 0);
  inject(400, 300, MOUSEEVENTF_LEFTDOWN);
  DragRun run;
  // Bounded: the window gets the press and starts its drag loop at once.
  const bool running = source.wait_until_running(10s);
  EXPECT_TRUE(running) << "the drag loop never ran";
  run.caught = catch_drag();
  // A drag the catcher did not take ends with the button.
  inject(400, 300, MOUSEEVENTF_LEFTUP);
  // A press that never reached the window leaves its thread waiting.
  if (!running) PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
  dragging.join();
  run.drag_result = drag.result;
  return run;
}

// The program's first catch, which a viewer's drag asks for: when the
// system has no thread for the catcher, that drag is not files, and the
// next drag starts the catcher and is caught.
TEST(DragCatcher, ACatchWithoutAThreadIsNotFilesAndTheNextDragStartsTheCatcher) {
  {
    pavrel::testing::ScriptedThreadStarts starts(pavrel::testing::ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    EXPECT_EQ(catch_drag(), CaughtDrag{CaughtDrag::NotFiles{}});
    EXPECT_EQ(starts.refused(), 1u);
    EXPECT_EQ(starts.running(), 0u);
  }
  const fs::path folder =
      os::path_from_utf8(os::program_folder()) / ("pavrel-refused-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  const std::vector<fs::path> paths = {folder / L"a.txt"};
  std::ofstream(paths[0]) << "x";
  const DragRun caught = catch_a_drag(true, paths);
  EXPECT_EQ(caught.caught, CaughtDrag{CaughtDrag::Files{paths}});
  EXPECT_EQ(caught.drag_result, DRAGDROP_S_DROP);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

TEST(DragCatcher, CatchesFilesOfARealDragAndNothingElse) {
  const fs::path folder = os::path_from_utf8(os::program_folder()) / ("pavrel-caught-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  const std::vector<fs::path> paths = {folder / L"\u79CB\u5B50.txt", folder / L"b.txt"};
  for (const auto& path : paths) std::ofstream(path) << "x";

  const DragRun with_files = catch_a_drag(true, paths);
  EXPECT_EQ(with_files.caught, CaughtDrag{CaughtDrag::Files{paths}});
  EXPECT_EQ(with_files.drag_result, DRAGDROP_S_DROP);

  const DragRun with_text = catch_a_drag(false, {});
  EXPECT_EQ(with_text.caught, CaughtDrag{CaughtDrag::NotFiles{}});

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(catch_drag(), CaughtDrag{CaughtDrag::NotFiles{}}) << "nothing is being dragged";
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A plain window class of this test: unlike a static control, its windows
// take the pointer.
const wchar_t* plain_window_class() {
  static const wchar_t* const name = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"PavrelTestPlain";
    RegisterClassW(&window_class);
    return L"PavrelTestPlain";
  }();
  return name;
}

struct DragOutRun {
  std::optional<std::string> failure;
  std::vector<std::wstring> names;
  std::vector<std::string> read;
  int fetches = 0;
};

// Drags two files out of a "portal" window over a reading target's window,
// then drops them there or presses Escape.
DragOutRun drag_out_over_a_target(bool escape, const std::vector<fs::path>& local, bool fetch_fails = false) {
  testing::ReadingDropTarget target;
  std::atomic<int> fetches{0};
  DragOutRun run;
  std::mutex mutex;
  std::condition_variable ready;
  int windows = 0;
  std::atomic<DWORD> target_thread{0};
  std::atomic<DWORD> portal_thread{0};
  std::thread targeting([&] {
    OleInitialize(nullptr);
    target_thread = GetCurrentThreadId();
    HWND made = CreateWindowExW(WS_EX_TOPMOST, plain_window_class(), L"target", WS_POPUP | WS_VISIBLE, 700, 200, 200, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    RegisterDragDrop(made, &target);
    {
      std::lock_guard held(mutex);
      ++windows;
    }
    ready.notify_all();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    RevokeDragDrop(made);
    DestroyWindow(made);
    OleUninitialize();
  });
  std::thread portal([&] {
    OleInitialize(nullptr);
    portal_thread = GetCurrentThreadId();
    HWND made = CreateWindowExW(WS_EX_TOPMOST, plain_window_class(), L"portal", WS_POPUP | WS_VISIBLE, 300, 200, 200, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    {
      std::lock_guard held(mutex);
      ++windows;
    }
    ready.notify_all();
    // The press reaches this thread's queue; the drag starts as a portal
    // starts it, on its own thread with the button down.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_LBUTTONDOWN) {
        const std::vector<OfferedFile> files = {{"a.txt", 5}, {"a.txt", 6}};
        run.failure = drag_files_out(files, DragFetchJob("tok", files, [&](const std::string&, const std::vector<OfferedFile>&) {
                                       ++fetches;
                                       if (fetch_fails) return TransferResult(TransferResult::Failed{"No."});
                                       return TransferResult(TransferResult::Done{{}, local});
                                     }));
        break;
      }
      DispatchMessageW(&message);
    }
    DestroyWindow(made);
    OleUninitialize();
  });
  {
    std::unique_lock held(mutex);
    ready.wait(held, [&] { return windows == 2; });
  }
  inject(400, 300, 0);
  inject(400, 300, MOUSEEVENTF_LEFTDOWN);
  // Bounded, moving the pointer until the drag loop carries it to the
  // target: the loop starts when the portal's thread takes the press.
  for (int step = 0; step < 200; ++step) {
    inject(800 - step % 2, 300, 0);
    if (target.wait_until_entered(50ms)) break;
  }
  if (escape) {
    INPUT key{};
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_ESCAPE;
    SendInput(1, &key, sizeof key);
    key.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &key, sizeof key);
  }
  inject(800, 300, MOUSEEVENTF_LEFTUP);
  const bool entered = target.entered();
  EXPECT_TRUE(entered) << "the drag never reached the target";
  // A drag that never started leaves the portal's thread waiting.
  if (!entered) PostThreadMessageW(portal_thread, WM_QUIT, 0, 0);
  portal.join();
  PostThreadMessageW(target_thread, WM_QUIT, 0, 0);
  targeting.join();
  run.names = target.names;
  run.read = target.read;
  run.fetches = fetches;
  return run;
}

TEST(DragOut, ADropReadsEveryFileFetchedOnce) {
  const fs::path folder = os::path_from_utf8(os::program_folder()) / ("pavrel-out-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  const std::vector<fs::path> local = {folder / "1", folder / "2"};
  std::ofstream(local[0], std::ios::binary) << "first";
  std::ofstream(local[1], std::ios::binary) << "second";

  const DragOutRun dropped = drag_out_over_a_target(false, local);
  EXPECT_EQ(dropped.failure, std::nullopt);
  EXPECT_EQ(dropped.names, (std::vector<std::wstring>{L"a.txt", L"a 2.txt"}));
  EXPECT_EQ(dropped.read, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(dropped.fetches, 1);

  const DragOutRun cancelled = drag_out_over_a_target(true, local);
  EXPECT_EQ(cancelled.failure, std::nullopt);
  EXPECT_TRUE(cancelled.read.empty());
  EXPECT_EQ(cancelled.fetches, 0) << "nothing is fetched when nothing is read";

  const DragOutRun failed = drag_out_over_a_target(false, local, true);
  EXPECT_EQ(failed.failure, std::nullopt);
  EXPECT_EQ(failed.names.size(), 2u);
  EXPECT_EQ(failed.read, (std::vector<std::string>{"", ""})) << "every read of a failed fetch fails";
  EXPECT_EQ(failed.fetches, 1);

  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

TEST(FileDropTargetInADrag, APortalLikeTargetGetsTheDroppedFiles) {
  const fs::path folder = os::path_from_utf8(os::program_folder()) / ("pavrel-dropped-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  const std::vector<fs::path> paths = {folder / L"\u79CB\u5B50.txt", folder / L"b.txt"};
  for (const auto& path : paths) std::ofstream(path) << "x";

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> told;
  std::optional<std::vector<fs::path>> dropped;
  HWND portal = nullptr;
  std::atomic<DWORD> portal_thread{0};
  std::thread portal_window([&] {
    OleInitialize(nullptr);
    portal_thread = GetCurrentThreadId();
    HWND made = CreateWindowExW(WS_EX_TOPMOST, plain_window_class(), L"portal", WS_POPUP | WS_VISIBLE, 700, 200, 200,
                                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    DropTargetCallbacks callbacks{
        [&](bool accepts) {
          std::lock_guard held(mutex);
          told.push_back(accepts ? "enter accepted" : "enter refused");
          changed.notify_all();
        },
        [&] {
          std::lock_guard held(mutex);
          told.push_back("leave");
        },
        [&](std::vector<fs::path> got) {
          std::lock_guard held(mutex);
          told.push_back("drop");
          dropped = std::move(got);
          changed.notify_all();
        }};
    auto target = register_file_drop_target(made, std::move(callbacks));
    EXPECT_TRUE(target.has_value());
    {
      std::lock_guard held(mutex);
      portal = made;
    }
    changed.notify_all();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    RevokeDragDrop(made);
    if (target) (*target)->Release();
    DestroyWindow(made);
    OleUninitialize();
  });
  {
    std::unique_lock held(mutex);
    changed.wait(held, [&] { return portal != nullptr; });
  }

  testing::ScriptedDropSource source;
  testing::ScriptedDataObject data(testing::ScriptedDataObject::Offer::files, paths);
  DragWindow drag{&source, &data};
  std::atomic<DWORD> drag_thread{0};
  std::thread dragging([&] {
    OleInitialize(nullptr);
    drag_thread = GetCurrentThreadId();
    HWND made = CreateWindowExW(WS_EX_TOPMOST, plain_window_class(), L"source", WS_POPUP | WS_VISIBLE, 300, 200, 200,
                                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(made, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(drag_window_procedure));
    SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&drag));
    MSG message;
    inject(400, 300, 0);
    inject(400, 300, MOUSEEVENTF_LEFTDOWN);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(made);
    OleUninitialize();
  });
  // Bounded: the drag loop starts when the source window takes the press.
  const bool running = source.wait_until_running(10s);
  EXPECT_TRUE(running) << "the drag loop never ran";
  // Bounded, moving the pointer until the drag loop carries it to the portal.
  for (int step = 0; step < 200; ++step) {
    inject(800 - step % 2, 300, 0);
    std::unique_lock held(mutex);
    if (changed.wait_for(held, 50ms, [&] { return !told.empty(); })) break;
  }
  inject(800, 300, MOUSEEVENTF_LEFTUP);
  {
    std::unique_lock held(mutex);
    EXPECT_TRUE(changed.wait_for(held, 10s, [&] { return dropped.has_value(); })) << "no drop reached the portal";
  }
  // A press that never reached the source window leaves its thread waiting.
  if (!running) PostThreadMessageW(drag_thread, WM_QUIT, 0, 0);
  dragging.join();
  PostThreadMessageW(portal_thread, WM_QUIT, 0, 0);
  portal_window.join();
  EXPECT_EQ(drag.result, DRAGDROP_S_DROP);
  EXPECT_EQ(told, (std::vector<std::string>{"enter accepted", "leave", "drop"}));
  EXPECT_EQ(dropped, std::optional(paths));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace pavrel::win::real_drag_test
