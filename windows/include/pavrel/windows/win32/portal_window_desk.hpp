#pragma once
// What a portal's frame state asks of its window, answered with the
// window's own calls: timers, painting, title, size and place, the monitor's
// work area and the notice text's height. Windows only.

#include <windows.h>

#include <cstdint>
#include <string>

#include "pavrel/core/viewer/portal/portal_input.hpp"
#include "pavrel/windows/portal_frame.hpp"

namespace pavrel::win {

// The window calls through this desk; it is bound to the window at
// WM_NCCREATE.
class PortalWindowDesk final : public PortalDesk {
 public:
  void set_timer(std::uint32_t id, std::uint32_t ms) override;
  void kill_timer(std::uint32_t id) override;
  void invalidate() override;
  void set_title(const std::string& title) override;
  void resize(PortalSize size) override;
  void move_to(const PortalRect& window) override;
  void destroy() override;
  void release_input() override;
  [[nodiscard]] PortalSize client_size() const override;
  [[nodiscard]] bool maximized() const override;
  [[nodiscard]] PortalRect work_area() const override;
  [[nodiscard]] std::int32_t text_height(const std::string& text, std::int32_t width) const override;

  HWND window = nullptr;
  HFONT font = nullptr;
  PortalInput* input = nullptr;  // none without an input sink
};

}  // namespace pavrel::win
