#pragma once
// The DNS-SD calls of Windows' DNS client, behind one table that the
// program's composition hands to browsing and advertising: the system's own
// (looked up at run time: not every Windows has them, and a program that
// imports them would not start there), or a test's scripted one, which
// answers through the same callbacks the DNS client calls.

#include <windows.h>
#include <windns.h>

namespace pavrel::win {

// Returned by the DNS-SD calls that went on their way.
constexpr DWORD kRequestPending = 9506;
// What a missing function answers in place of a code of its own.
constexpr DWORD kProcNotFound = 127;

class DnsApi {
 public:
  virtual ~DnsApi() = default;
  // DnsServiceBrowse, DnsServiceBrowseCancel, DnsServiceResolve.
  virtual DNS_STATUS browse(PDNS_SERVICE_BROWSE_REQUEST request, PDNS_SERVICE_CANCEL cancel) = 0;
  virtual DNS_STATUS browse_cancel(PDNS_SERVICE_CANCEL cancel) = 0;
  virtual DNS_STATUS resolve(PDNS_SERVICE_RESOLVE_REQUEST request, PDNS_SERVICE_CANCEL cancel) = 0;
  // DnsServiceConstructInstance: none when it cannot be made.
  virtual PDNS_SERVICE_INSTANCE construct_instance(PCWSTR instance_name, PCWSTR host_name, PIP4_ADDRESS ip4,
                                                   PIP6_ADDRESS ip6, WORD port, WORD priority, WORD weight,
                                                   DWORD property_count, PCWSTR* keys, PCWSTR* values) = 0;
  // DnsServiceRegister and DnsServiceDeRegister.
  virtual DWORD register_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) = 0;
  virtual DWORD deregister_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) = 0;
  // DnsServiceFreeInstance (nothing for a null instance) and DnsFree of a
  // record list.
  virtual void free_instance(PDNS_SERVICE_INSTANCE instance) = 0;
  virtual void free_record_list(PDNS_RECORD records) = 0;
};

// The system's functions, looked up by the first caller; where one is
// missing its call answers kProcNotFound, or none, or does nothing.
DnsApi& system_dns_api();

}  // namespace pavrel::win
