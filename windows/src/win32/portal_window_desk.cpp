#include "pavrel/windows/win32/portal_window_desk.hpp"

#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/portal_painter.hpp"

namespace pavrel::win {

void PortalWindowDesk::set_timer(std::uint32_t id, std::uint32_t ms) { SetTimer(window, id, ms, nullptr); }
void PortalWindowDesk::kill_timer(std::uint32_t id) { KillTimer(window, id); }
void PortalWindowDesk::invalidate() { InvalidateRect(window, nullptr, FALSE); }
void PortalWindowDesk::set_title(const std::string& title) {
  const std::u16string units = utf8_to_utf16(title);
  const std::wstring wide(units.begin(), units.end());
  SetWindowTextW(window, wide.c_str());
}
void PortalWindowDesk::resize(PortalSize size) {
  SetWindowPos(window, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void PortalWindowDesk::move_to(const PortalRect& r) {
  SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}
void PortalWindowDesk::destroy() { DestroyWindow(window); }
void PortalWindowDesk::release_input() {
  if (input != nullptr && input->reset()) ReleaseCapture();
}
PortalSize PortalWindowDesk::client_size() const {
  RECT rect{};
  if (!GetClientRect(window, &rect)) return PortalSize{0, 0};
  return PortalSize{rect.right, rect.bottom};
}
bool PortalWindowDesk::maximized() const { return IsZoomed(window) != FALSE; }
PortalRect PortalWindowDesk::work_area() const {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return PortalRect{};
  return PortalRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}
std::int32_t PortalWindowDesk::text_height(const std::string& text, std::int32_t width) const {
  return measure_portal_text(window, font, text, width);
}

}  // namespace pavrel::win
