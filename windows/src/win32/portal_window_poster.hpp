#pragma once
// The video pipeline's wake-ups, posted to the portal window. Windows only.

#include <windows.h>

#include "pavrel/core/viewer/pipeline/portal_window_sink.hpp"

namespace pavrel::win {

class PortalWindowPoster final : public PortalWindowSink {
 public:
  explicit PortalWindowPoster(HWND window) : window_(window) {}
  bool post_picture_ready() override;
  bool post_items_queued() override;

 private:
  HWND window_;
};

}  // namespace pavrel::win
