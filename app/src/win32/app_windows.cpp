#include "pavrel/app/win32/app_windows.hpp"

#include <utility>

#include "pavrel/core/os/io_error.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::app::win32 {

struct AppWindows::Window {
  AppWindows* owner = nullptr;
  std::string label;
  WindowSpec spec;
  HWND hwnd = nullptr;
  UINT dpi = 96;
  std::unique_ptr<WindowContent> content;
  bool shown = false;
};

namespace {

constexpr const wchar_t* kWindowClass = L"PavrelAppWindow";
// Posted by a content that failed: the window goes unseen.
constexpr UINT kContentFailed = WM_APP + 20;

FrameInsets frame_of(const WindowStyles& styles, UINT dpi) {
  RECT rect{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&rect, styles.style, FALSE, styles.ex_style, dpi);
  return FrameInsets{-rect.left, -rect.top, rect.right, rect.bottom};
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<AppWindows::Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO:
      if (window != nullptr && window->spec.minimum) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const FrameInsets frame = frame_of(window_styles(window->spec), window->dpi);
        info->ptMinTrackSize.x = scale_to_dpi(window->spec.minimum->width, window->dpi) + frame.left + frame.right;
        info->ptMinTrackSize.y = scale_to_dpi(window->spec.minimum->height, window->dpi) + frame.top + frame.bottom;
        return 0;
      }
      break;
    case WM_SIZE:
      if (window != nullptr && window->content) {
        if (wparam == SIZE_MINIMIZED) {
          window->content->visible(false);
        } else {
          window->content->visible(true);
          RECT client{};
          GetClientRect(hwnd, &client);
          window->content->resized(client);
        }
      }
      break;
    case WM_MOVE:
      if (window != nullptr && window->content) window->content->moved();
      break;
    case WM_ACTIVATE:
      if (window != nullptr && window->content && LOWORD(wparam) != WA_INACTIVE) window->content->focus();
      break;
    case kContentFailed:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (window != nullptr) {
        if (window->content) window->content->close();
        window->hwnd = nullptr;
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (window != nullptr) {
        AppWindows* owner = window->owner;
        // The window's record goes with it; found no more by its label.
        owner->close(window->label);
      }
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_class() {
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = window_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = kWindowClass;
    return RegisterClassExW(&type) != 0;
  }();
  (void)registered;
}

}  // namespace

WindowStyles window_styles(const WindowSpec& spec) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (spec.resizable) style |= WS_THICKFRAME;
  if (spec.minimise_button) style |= WS_MINIMIZEBOX;
  if (spec.maximise_button) style |= WS_MAXIMIZEBOX;
  return WindowStyles{style, spec.topmost ? static_cast<DWORD>(WS_EX_TOPMOST) : 0u};
}

AppWindows::AppWindows(ContentFactory make_content, WindowFailed failed)
    : make_content_(std::move(make_content)), failed_(std::move(failed)) {
  register_class();
}

AppWindows::~AppWindows() {
  while (!windows_.empty()) {
    auto first = windows_.begin();
    HWND hwnd = first->second->hwnd;
    // A window destroyed here leaves through WM_NCDESTROY; one that cannot
    // be (another thread's) is let go.
    if (hwnd == nullptr || !DestroyWindow(hwnd)) windows_.erase(first);
  }
}

WindowFound AppWindows::find(std::string_view label) const {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->hwnd == nullptr) return WindowFound::none;
  return IsIconic(found->second->hwnd) ? WindowFound::minimised : WindowFound::shown;
}

HWND AppWindows::handle(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second->hwnd;
}

bool AppWindows::restore(std::string_view label) {
  HWND hwnd = handle(label);
  return hwnd != nullptr && ShowWindow(hwnd, SW_RESTORE) != 0;
}

bool AppWindows::focus(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->hwnd == nullptr || !found->second->shown) return false;
  HWND hwnd = found->second->hwnd;
  return SetForegroundWindow(hwnd) != 0 && SetFocus(hwnd) != nullptr;
}

bool AppWindows::build(const WindowSpec& spec, std::string_view page) {
  if (windows_.contains(spec.label)) return false;
  auto window = std::make_unique<Window>();
  window->owner = this;
  window->label = std::string(spec.label);
  window->spec = spec;
  const WindowStyles styles = window_styles(spec);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  HDC screen = GetDC(nullptr);
  window->dpi = screen != nullptr ? static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX)) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  const ScreenRect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
  const ScreenRect place = place_window(spec.inner, window->dpi, frame_of(styles, window->dpi), work);
  Window* raw = window.get();
  windows_.emplace(window->label, std::move(window));
  raw->hwnd = CreateWindowExW(styles.ex_style, kWindowClass, win::wide(spec.title).c_str(), styles.style, place.left,
                              place.top, place.width(), place.height(), nullptr, nullptr, GetModuleHandleW(nullptr),
                              raw);
  if (raw->hwnd == nullptr) {
    const std::string reason = "Windows couldn't make the window: " + os::system_message(static_cast<int>(GetLastError()));
    windows_.erase(std::string(spec.label));
    if (failed_) failed_(spec.label, reason);
    return false;
  }
  HWND hwnd = raw->hwnd;
  ContentEvents events{
      [this, hwnd, label = raw->label] {
        const auto found = windows_.find(label);
        if (found == windows_.end() || found->second->hwnd != hwnd) return;
        found->second->shown = true;
        ShowWindow(hwnd, SW_SHOW);
        (void)focus(label);
      },
      [this, hwnd, label = raw->label](const std::string& reason) {
        if (failed_) failed_(label, reason);
        PostMessageW(hwnd, kContentFailed, 0, 0);
      }};
  auto content = make_content_(hwnd, page, std::move(events));
  if (!content) {
    // Nothing was shown; the record goes with the window.
    DestroyWindow(hwnd);
    if (failed_) failed_(spec.label, content.error());
    return false;
  }
  raw->content = std::move(*content);
  return true;
}

bool AppWindows::send(std::string_view label, std::string_view json) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->content) return false;
  found->second->content->send(json);
  return true;
}

void AppWindows::close(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  if (found->second->hwnd != nullptr) {
    // WM_NCDESTROY comes back here once the window is gone.
    DestroyWindow(found->second->hwnd);
    return;
  }
  windows_.erase(found);
}

}  // namespace pavrel::app::win32
