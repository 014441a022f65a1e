#pragma once
// A portal window's state together with the parts it points into, in the
// one allocation the window frees at WM_NCDESTROY. Windows only.

#include <memory>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/pipeline/picture_slot.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_item.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_queue.hpp"
#include "pavrel/core/viewer/portal/input_sink.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/file_drop_target.hpp"
#include "pavrel/windows/win32/portal_services.hpp"
#include "pavrel/windows/win32/portal_window_proc.hpp"
#include "portal_handle_link.hpp"
#include "portal_paste_desk.hpp"

namespace pavrel::win {

// What the state points into: the link's adapters, the window channel's
// receiving end and the drop target.
struct PortalWindowParts {
  PortalWindowParts(const std::shared_ptr<PortalHandle>& handle, const PortalServices& services,
                    PortalWindowReceiver items);
  PortalHandleLink handle_link;
  PortalHandleInputSink input_sink;
  PortalPasteDesk paste_desk;
  PortalWindowReceiver items;
  // Registered once the window exists; revoked and let go at WM_DESTROY.
  ComPtr<IDropTarget> drop_target;
};

// The parts are the first base: made before the state that points into
// them and let go after it, whatever order the state's own members take.
class OwnedPortalWindow final : private PortalWindowParts, public PortalWindowState {
 public:
  OwnedPortalWindow(const std::shared_ptr<PortalHandle>& handle, const PortalServices& services,
                    PortalWindowReceiver items, const std::string& host, const RemoteWindow& window,
                    double scale, std::shared_ptr<PictureSlot> slot);

  // The window, once made: pastes post to it.
  void made(HWND window) { paste_desk.window = window; }
  // A portal whose target cannot be registered takes no drops.
  void take_drops(HWND window, DropTargetCallbacks callbacks);
};

}  // namespace pavrel::win
