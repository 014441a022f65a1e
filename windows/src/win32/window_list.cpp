#include "pavrel/windows/win32/window_list.hpp"

#include <array>

#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/app_identity.hpp"

namespace pavrel::win {
namespace {

constexpr int kClassNameUnits = 256;
constexpr int kTitleUnits = 512;

std::string decode(const wchar_t* units, int count) {
  if (count <= 0) return {};
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(count)));
}

// Asks Windows each question only when the rules reach it.
struct LiveWindow {
  HWND window;
  DwmQueries& dwm;
  [[nodiscard]] bool exists() const { return IsWindow(window) != FALSE; }
  [[nodiscard]] bool visible() const { return IsWindowVisible(window) != FALSE; }
  [[nodiscard]] std::optional<bool> cloaked() const { return dwm.cloaked(window); }
  [[nodiscard]] bool has_owner() const { return GetWindow(window, GW_OWNER) != nullptr; }
  [[nodiscard]] std::uint32_t style() const {
    return static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_STYLE));
  }
  [[nodiscard]] std::uint32_t ex_style() const {
    return static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  }
  [[nodiscard]] std::int32_t title_length() const { return GetWindowTextLengthW(window); }
  [[nodiscard]] std::string class_name() const { return window_class_name(window); }
  [[nodiscard]] FrameRect frame() const { return window_frame(window, dwm); }
  [[nodiscard]] std::uint32_t process() const { return window_process(window); }
};

BOOL CALLBACK gather(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Where the workspace starts on the window's monitor: the work area's offset
// from the monitor's corner (the task bar's size when it is at the top or
// left). Tool windows' placements are in screen coordinates already.
std::pair<std::int32_t, std::int32_t> workspace_offset(HWND window) {
  if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return {0, 0};
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return {0, 0};
  return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

}  // namespace

HWND window_from_id(std::uint32_t id) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(id)));
}

std::uint32_t window_id(HWND window) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}

std::uint32_t window_process(HWND window) {
  DWORD process = 0;
  if (GetWindowThreadProcessId(window, &process) == 0) return 0;
  return process;
}

std::string window_class_name(HWND window) {
  std::array<wchar_t, kClassNameUnits> buffer{};
  return decode(buffer.data(), GetClassNameW(window, buffer.data(), kClassNameUnits));
}

std::string window_title(HWND window) {
  std::array<wchar_t, kTitleUnits> buffer{};
  return decode(buffer.data(), GetWindowTextW(window, buffer.data(), kTitleUnits));
}

std::uint32_t window_dpi(HWND window) { return GetDpiForWindow(window); }

std::vector<HWND> top_level_windows() {
  std::vector<HWND> windows;
  // A failure keeps what was gathered before it.
  EnumWindows(gather, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::optional<ShareRefusal> share_refusal(HWND window, std::uint32_t own_process, DwmQueries& dwm) {
  LiveWindow live{window, dwm};
  return share_refusal_of(live, own_process);
}

bool is_shareable_window(HWND window, std::uint32_t own_process, DwmQueries& dwm) {
  return !share_refusal(window, own_process, dwm).has_value();
}

std::vector<HWND> list_top_level_windows(std::uint32_t own_process, DwmQueries& dwm) {
  std::vector<HWND> shareable;
  for (HWND window : top_level_windows()) {
    if (is_shareable_window(window, own_process, dwm)) shareable.push_back(window);
  }
  return shareable;
}

FrameRect window_frame(HWND window, DwmQueries& dwm) {
  const bool minimized = IsIconic(window) != FALSE;
  std::optional<RestorePlace> restore;
  if (minimized) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(window, &placement)) {
      const RECT& normal = placement.rcNormalPosition;
      const auto [dx, dy] = workspace_offset(window);
      restore = RestorePlace{FrameRect{normal.left, normal.top, normal.right, normal.bottom}, dx, dy};
    }
  }
  if (restore) return choose_frame(true, restore, std::nullopt);
  return choose_frame(false, std::nullopt, dwm.extended_frame_bounds(window));
}

std::uint32_t resolve_app_frame_window(HWND window) {
  if (window_class_name(window) == "ApplicationFrameWindow") {
    HWND content = FindWindowExW(window, nullptr, L"Windows.UI.Core.CoreWindow", nullptr);
    if (content != nullptr) return window_process(content);
  }
  return window_process(window);
}

RemoteWindow window_record(HWND window, const AppInfo& app, std::uint32_t process, DwmQueries& dwm) {
  const FrameRect frame = window_frame(window, dwm);
  RemoteWindow record;
  record.isOnScreen = is_on_screen(IsIconic(window) != FALSE, IsWindowVisible(window) != FALSE, dwm.cloaked(window));
  const auto ex_style = static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  record.title = window_title(window);
  record.appName = app.name;
  record.bundleID = app.id;
  record.frame = record_frame(frame, window_dpi(window));
  record.id = window_id(window);
  // The process id's 32 bits are kept as they are in the signed field.
  record.pid = static_cast<std::int32_t>(process);
  record.layer = window_layer(ex_style);
  record.isOnOtherSpace = false;
  return record;
}

RemoteWindow describe_window(HWND window, AppCache& apps, DwmQueries& dwm) {
  const std::uint32_t process = resolve_app_frame_window(window);
  const AppInfo app = apps.lookup(AppKey{process, process_start_time(process)}, [&] { return app_for_process(process); });
  return window_record(window, app, process, dwm);
}

}  // namespace pavrel::win
