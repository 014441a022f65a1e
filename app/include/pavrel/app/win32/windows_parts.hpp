#pragma once
// The real parts on Windows: the DPAPI store, the account service client,
// the settings file, the Run value and the program's path, DNS-SD browsing
// and advertising, the portals, the viewer platform, the Windows backend,
// the power calls.

#include "pavrel/app/app_parts.hpp"

namespace pavrel::app::win32 {

StartParts windows_start_parts();
SharingParts windows_sharing_parts();

}  // namespace pavrel::app::win32
