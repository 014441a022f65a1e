// A portal window's state and the parts it points into, made and let go
// in one order.
#include "owned_portal_window.hpp"

#include <ole2.h>

#include <utility>

#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"

namespace pavrel::win {

PortalWindowParts::PortalWindowParts(const std::shared_ptr<PortalHandle>& handle, const PortalServices& services,
                                     PortalWindowReceiver items)
    : handle_link(handle),
      input_sink(*handle, drag_fetch_for(handle)),
      paste_desk(services, handle),
      items(std::move(items)) {}

OwnedPortalWindow::OwnedPortalWindow(const std::shared_ptr<PortalHandle>& handle, const PortalServices& services,
                                     PortalWindowReceiver items, const std::string& host,
                                     const RemoteWindow& window, double scale, std::shared_ptr<PictureSlot> slot)
    : PortalWindowParts(handle, services, std::move(items)),
      PortalWindowState(
          handle_link, *services.clock, host, window, scale, std::move(slot),
          [this]() -> std::optional<PortalWindowItem> {
            return PortalWindowParts::items.try_next();
          },
          &input_sink) {
  paste = &paste_desk;
  on_destroy = [this](HWND made) {
    if (!drop_target) return;
    RevokeDragDrop(made);
    drop_target.reset();
  };
}

void OwnedPortalWindow::take_drops(HWND window, DropTargetCallbacks callbacks) {
  if (auto target = register_file_drop_target(window, std::move(callbacks))) drop_target = ComPtr<IDropTarget>(*target);
}

}  // namespace pavrel::win
