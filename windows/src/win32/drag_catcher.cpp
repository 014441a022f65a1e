// The drag catcher window and the thread that owns it, made once for the
// process by the first catch; each catch runs the plan on a desk that
// shows and hides this window.

#include "pavrel/windows/win32/drag_catcher.hpp"

#include <ole2.h>
#include <windows.h>

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <thread>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/windows/drag_catch_plan.hpp"
#include "pavrel/windows/win32/file_drop_target.hpp"
#include "windows_catch_desk.hpp"

namespace pavrel::win {
namespace {

constexpr wchar_t kCatcherClass[] = L"PavrelDragCatcher";

LRESULT CALLBACK catcher_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kCatcherShowAt) {
    const ScreenPoint at = catcher_point(static_cast<std::uint64_t>(wparam), static_cast<std::int64_t>(lparam));
    const ScreenPoint corner = catcher_corner(at);
    SetWindowPos(window, HWND_TOPMOST, static_cast<int>(corner.x), static_cast<int>(corner.y), kCatcherSide,
                 kCatcherSide, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return 0;
  }
  if (message == kCatcherHide) {
    ShowWindow(window, SW_HIDE);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_catcher_window() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return nullptr;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = catcher_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kCatcherClass;
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kCatcherClass,
                                L"", WS_POPUP, 0, 0, kCatcherSide, kCatcherSide, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  // Almost invisible, yet a window that the drag loop finds under the cursor.
  SetLayeredWindowAttributes(window, 0, 1, LWA_ALPHA);
  return window;
}

void drag_catcher_thread_main(Sender<CatcherEvent> events, OneshotSender<HWND> answer) {
  if (FAILED(OleInitialize(nullptr))) {
    (void)std::move(answer).send(nullptr);
    return;
  }
  HWND window = make_catcher_window();
  IDropTarget* target = nullptr;
  if (window != nullptr) {
    DropTargetCallbacks callbacks;
    callbacks.enter = [events](bool accepts) { events.send(CatcherEvent::Entered{accepts}); };
    callbacks.leave = [] {};
    callbacks.drop = [events](std::vector<std::filesystem::path> paths) {
      events.send(CatcherEvent::Dropped{std::move(paths)});
    };
    auto registered = register_file_drop_target(window, std::move(callbacks));
    if (registered) {
      target = *registered;
    } else {
      DestroyWindow(window);
      window = nullptr;
    }
  }
  (void)std::move(answer).send(window);
  if (window == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  target->Release();
}

// The thread of the catcher window. It serves the whole process, like the
// clipboard owner; the process's end quits its message loop and joins it.
class DragCatcher {
 public:
  // Starts the thread and waits for its window; the system's reason when
  // it has no thread for it.
  static std::expected<std::unique_ptr<DragCatcher>, IoError> start() {
    auto [sender, receiver] = make_channel<CatcherEvent>();
    auto [answer, answered] = make_oneshot<HWND>();
    auto started = try_start_thread(drag_catcher_thread_main, std::move(sender), std::move(answer));
    if (!started) return std::unexpected(std::move(started.error()));
    const auto window = answered.recv();
    return std::unique_ptr<DragCatcher>(
        new DragCatcher(std::move(*started), window ? *window : nullptr, std::move(receiver)));
  }
  DragCatcher(const DragCatcher&) = delete;
  DragCatcher& operator=(const DragCatcher&) = delete;
  ~DragCatcher() {
    // A quit posted to the window's thread ends its loop.
    if (window_ != nullptr) PostThreadMessageW(GetWindowThreadProcessId(window_, nullptr), WM_QUIT, 0, 0);
    thread_.join();
  }
  [[nodiscard]] HWND window() const { return window_; }
  // Nothing when the window could not be made.
  [[nodiscard]] DragCatchPlan* plan() { return plan_ ? &*plan_ : nullptr; }

 private:
  DragCatcher(std::thread thread, HWND window, Receiver<CatcherEvent> events)
      : thread_(std::move(thread)), window_(window) {
    if (window_ != nullptr) plan_.emplace(std::move(events));
  }

  std::thread thread_;
  HWND window_ = nullptr;
  std::optional<DragCatchPlan> plan_;
};

}  // namespace

CaughtDrag catch_drag() {
  DragCatcher* catcher = nullptr;
  {
    // Concurrent first callers wait for the one start. Kept once its thread
    // answered, for the rest of the process (a catcher without a window is
    // not made again); a start the system refused keeps nothing, so the
    // next drag, which another computer's user makes, tries again.
    static Guarded<std::unique_ptr<DragCatcher>> made("drag catcher");
    auto held = made.lock();
    if (!*held) {
      auto started = DragCatcher::start();
      if (!started) return CaughtDrag{CaughtDrag::NotFiles{}};
      *held = std::move(*started);
    }
    catcher = held->get();
  }
  DragCatchPlan* plan = catcher->plan();
  if (plan == nullptr) return CaughtDrag{CaughtDrag::NotFiles{}};
  WindowsCatchDesk desk(catcher->window());
  return plan->run(desk, *system_clock());
}

}  // namespace pavrel::win
