#pragma once
// The DNS-SD functions of Windows' DNS client, looked up when first needed:
// not every Windows has them, and a program that imports them would not
// start there. Windows only.

#include <winsock2.h>
#include <windows.h>
#include <windns.h>

namespace pavrel::win {

// Returned by the DNS-SD calls that went on their way.
constexpr DWORD kRequestPending = 9506;
// What a missing function answers in place of a code of its own.
constexpr DWORD kProcNotFound = 127;

// The functions, each null where the system lacks it.
struct DnsApi {
  using Browse = DNS_STATUS(WINAPI*)(PDNS_SERVICE_BROWSE_REQUEST, PDNS_SERVICE_CANCEL);
  using BrowseCancel = DNS_STATUS(WINAPI*)(PDNS_SERVICE_CANCEL);
  using Resolve = DNS_STATUS(WINAPI*)(PDNS_SERVICE_RESOLVE_REQUEST, PDNS_SERVICE_CANCEL);
  using Construct = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD, DWORD,
                                                   PCWSTR*, PCWSTR*);
  using Register = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
  using FreeInstance = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
  using Free = VOID(WINAPI*)(PVOID, DNS_FREE_TYPE);

  Browse browse = nullptr;
  BrowseCancel browse_cancel = nullptr;
  Resolve resolve = nullptr;
  Construct construct = nullptr;
  Register register_service = nullptr;
  Register deregister_service = nullptr;
  FreeInstance free_instance = nullptr;
  Free free = nullptr;
};

// Looked up once, by the first caller.
const DnsApi& dns_api();

// Frees an instance the DNS client gave (nothing when the function is
// missing or the instance is null).
void free_instance(PDNS_SERVICE_INSTANCE instance);

}  // namespace pavrel::win
