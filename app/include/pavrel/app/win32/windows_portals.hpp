#pragma once
// One Viewing's portal windows on a portals' thread of their own, as the
// app's ViewingPortals.

#include <memory>

#include "pavrel/app/viewing.hpp"
#include "pavrel/windows/win32/portals.hpp"

namespace pavrel::app::win32 {

// A Viewing's portals on a portals' thread of their own, with the services
// given (the program's are the real ones).
std::unique_ptr<ViewingPortals> windows_portals(win::PortalServices services);

}  // namespace pavrel::app::win32
