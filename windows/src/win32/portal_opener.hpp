#pragma once
// The portals' hidden opener window: on the portals' thread it turns each
// open request into a portal window, with the portal's sound feeder and
// video pipeline threads handed to the portals' thread. Windows only.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/proto/window_records.hpp"
#include "pavrel/windows/portal_placement.hpp"
#include "pavrel/windows/win32/portal_services.hpp"

namespace pavrel::win {

// Posted to the opener window when requests wait.
inline constexpr UINT kOpenRequestsMessage = WM_APP + 1;

// The portal windows now open, in opening order.
using PortalList = Guarded<std::vector<HWND>>;

// One portal to open, on the monitor's work area at its scale.
struct PortalRequest {
  std::shared_ptr<PortalHandle> portal;
  RemoteWindow window;
  std::string host;
  double scale = 1.0;
  PortalRect work_area;
};

// What the opener window works with, held by the portals' thread and named
// in the opener window's GWLP_USERDATA.
struct PortalOpener {
  Receiver<PortalRequest> requests;
  std::shared_ptr<PortalList> list;
  const PortalServices& services;
  OwnedThreads& threads;
};

// The portal windows' class, registered once a process.
void register_portal_class();

// The opener window's procedure: on kOpenRequestsMessage every waiting
// request becomes a portal window.
LRESULT CALLBACK portal_opener_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace pavrel::win
