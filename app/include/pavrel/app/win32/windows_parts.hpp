#pragma once
// The real parts on Windows: the DPAPI store, the account service client,
// the Windows backend, DNS-SD advertising, the power calls.

#include "pavrel/app/app_parts.hpp"

namespace pavrel::app::win32 {

StartParts windows_start_parts();
SharingParts windows_sharing_parts();

}  // namespace pavrel::app::win32
