#pragma once
// The real parts on Windows: the DPAPI store, the account service client,
// the settings file, the Run value and the program's path, DNS-SD browsing
// and advertising, the portals, the viewer platform, the Windows backend,
// the power calls. Browsing and advertising go through the DNS-SD calls
// given: the program gives the system's (win::system_dns_api), a test may
// give scripted ones; they must outlive the program's run.

#include "pavrel/app/app_parts.hpp"

namespace pavrel::win {
class DnsApi;
}  // namespace pavrel::win

namespace pavrel::app::win32 {

StartParts windows_start_parts(win::DnsApi& dns);
SharingParts windows_sharing_parts(win::DnsApi& dns);

}  // namespace pavrel::app::win32
