#include "pavrel/app/win32/main_loop.hpp"

#include <windows.h>

#include <utility>

#include "pavrel/app/win32/app_windows.hpp"
#include "pavrel/app/win32/open_url.hpp"
#include "pavrel/app/win32/webview_environment.hpp"
#include "pavrel/app/win32/webview_host.hpp"

namespace pavrel::app::win32 {

namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kExit = WM_APP + 2;

}  // namespace

struct MainLoop::Window {
  HWND hwnd = nullptr;
  std::wstring window_class;
  std::function<void()> on_second_instance;
};

namespace {

LRESULT CALLBACK loop_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<MainLoop::Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    case kRunTask: {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      if (task && *task) (*task)();
      return 0;
    }
    case kExit:
      DestroyWindow(hwnd);
      PostQuitMessage(static_cast<int>(wparam));
      return 0;
    case WM_COPYDATA:
      // What the second start sent is not read: only that it started.
      if (window != nullptr && window->on_second_instance) window->on_second_instance();
      return TRUE;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

std::shared_ptr<MainLoop> MainLoop::create(std::function<void()> on_second_instance, const wchar_t* window_class) {
  auto window = std::make_unique<Window>();
  window->window_class = window_class;
  window->on_second_instance = std::move(on_second_instance);
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = loop_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = window_class;
  RegisterClassExW(&type);
  window->hwnd = CreateWindowExW(0, window_class, L"Pavrel", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), window.get());
  if (window->hwnd == nullptr) return nullptr;
  return std::make_shared<MainLoop>(std::move(window));
}

MainLoop::MainLoop(std::unique_ptr<Window> window) : window_(std::move(window)) {}

MainLoop::~MainLoop() {
  tray_.reset();
  windows_.reset();
  if (window_->hwnd != nullptr && IsWindow(window_->hwnd)) DestroyWindow(window_->hwnd);
}

bool MainLoop::post(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  if (PostMessageW(window_->hwnd, kRunTask, 0, reinterpret_cast<LPARAM>(boxed))) return true;
  // The window is gone: the loop has ended.
  delete boxed;
  return false;
}

void MainLoop::exit(int code) { PostMessageW(window_->hwnd, kExit, static_cast<WPARAM>(code), 0); }

std::expected<void, std::string> MainLoop::create_tray(const HostStatus& snapshot,
                                                      const std::vector<JoinRequest>& requests) {
  // One icon per process: a second call keeps the first.
  if (tray_) return {};
  auto tray = Tray::create(tray_image_png(tray_icon_state(snapshot)), tray_tooltip(snapshot),
                           tray_menu(snapshot, requests), tray_handlers_, notify_);
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

bool MainLoop::set_tray_image(std::span<const std::uint8_t> png) { return tray_ && tray_->set_image(png); }

bool MainLoop::set_tray_tooltip(std::string_view text) { return tray_ && tray_->set_tooltip(text); }

bool MainLoop::set_tray_menu(const std::vector<TrayMenuItem>& items) { return tray_ && tray_->set_menu(items); }

void MainLoop::attach_tray(TrayHandlers handlers, NotifyIconCall notify) {
  tray_handlers_ = std::move(handlers);
  notify_ = std::move(notify);
}

void MainLoop::detach_windows() { windows_.reset(); }

void MainLoop::attach_windows(WindowParts parts) {
  WebViewHostParts host;
  host.environment = WebViewEnvironment::installed(WebViewPlaces{parts.program_folder}, parts.data_folder / "webview");
  host.assets = parts.assets;
  host.make_bridge = [bodies = parts.bodies, pool = parts.pool](std::function<void(std::string)> send) {
    return std::make_shared<PageBridge>(bodies, *pool, std::move(send));
  };
  host.post = [this](std::function<void()> task) { return post(std::move(task)); };
  windows_ = std::make_unique<AppWindows>(
      [host](HWND window, std::string_view page, ContentEvents events) {
        return make_webview_content(host, window, page, std::move(events));
      },
      // The window stays unshown, as it must; the user who finds nothing
      // open has this line to go on.
      [log = std::move(parts.log)](std::string_view label, const std::string& reason) {
        if (log) log->write("Couldn't show the " + std::string(label) + " window: " + reason);
      });
}

WindowFound MainLoop::find_window(std::string_view label) {
  return windows_ ? windows_->find(label) : WindowFound::none;
}

bool MainLoop::restore_window(std::string_view label) { return windows_ && windows_->restore(label); }

bool MainLoop::focus_window(std::string_view label) { return windows_ && windows_->focus(label); }

bool MainLoop::build_window(const WindowSpec& spec, std::string_view page) {
  return windows_ && windows_->build(spec, page);
}

bool MainLoop::send_event(std::string_view label, std::string_view event_text) {
  return windows_ && windows_->send(label, event_text);
}

void MainLoop::close_window(std::string_view label) {
  if (windows_) windows_->close(label);
}

std::expected<void, std::string> MainLoop::open_url(std::string_view address) { return win32::open_url(address); }

int MainLoop::run() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const int code = static_cast<int>(message.wParam);
  // The program ends with the loop, without its destructors: the icon
  // goes now rather than linger until the pointer passes over it.
  tray_.reset();
  // Tasks posted after the end are never run; free them.
  while (PeekMessageW(&message, nullptr, kRunTask, kRunTask, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  }
  return code;
}

}  // namespace pavrel::app::win32
