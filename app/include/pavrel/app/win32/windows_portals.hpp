#pragma once
// One Viewing's portal windows on a portals' thread of their own, as the
// app's ViewingPortals.

#include <expected>
#include <memory>
#include <string>

#include "pavrel/app/viewing.hpp"
#include "pavrel/windows/win32/portals.hpp"

namespace pavrel::app::win32 {

// A Viewing's portals on a portals' thread of their own, with the services
// given (the program's are the real ones); the system's words when it has
// no thread for them.
std::expected<std::unique_ptr<ViewingPortals>, std::string> windows_portals(win::PortalServices services);

}  // namespace pavrel::app::win32
