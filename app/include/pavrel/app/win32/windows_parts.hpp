#pragma once
// The real parts on Windows: the DPAPI store, the account service client,
// the settings file, the Run value and the program's path, DNS-SD browsing
// and advertising, the portals, the viewer platform, the Windows backend,
// the power calls.

#include <memory>

#include "pavrel/app/app_parts.hpp"
#include "pavrel/windows/win32/portals.hpp"

namespace pavrel::app::win32 {

StartParts windows_start_parts();
SharingParts windows_sharing_parts();
// A Viewing's portals on a portals' thread of their own, with the services
// given (the program's are the real ones).
std::unique_ptr<ViewingPortals> windows_portals(win::PortalServices services);

}  // namespace pavrel::app::win32
