#include "pavrel/windows/win32/dwm_queries.hpp"

#include <dwmapi.h>

#include <cstdint>

namespace pavrel::win {
namespace {

class SystemDwm final : public DwmQueries {
 public:
  std::optional<bool> cloaked(HWND window) override {
    std::uint32_t value = 0;
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &value, sizeof value))) return std::nullopt;
    return value != 0;
  }

  std::optional<FrameRect> extended_frame_bounds(HWND window) override {
    RECT rect{};
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &rect, sizeof rect))) return std::nullopt;
    return FrameRect{rect.left, rect.top, rect.right, rect.bottom};
  }
};

}  // namespace

std::shared_ptr<DwmQueries> system_dwm() {
  static const auto dwm = std::make_shared<SystemDwm>();
  return dwm;
}

}  // namespace pavrel::win
