#include "pavrel/windows/win32/dns_api.hpp"

namespace pavrel::win {
namespace {

template <class Fn>
Fn dns_function(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class SystemDnsApi final : public DnsApi {
 public:
  SystemDnsApi() {
    const HMODULE module = LoadLibraryW(L"dnsapi.dll");
    browse_ = dns_function<Browse>(module, "DnsServiceBrowse");
    browse_cancel_ = dns_function<BrowseCancel>(module, "DnsServiceBrowseCancel");
    resolve_ = dns_function<Resolve>(module, "DnsServiceResolve");
    construct_ = dns_function<Construct>(module, "DnsServiceConstructInstance");
    register_ = dns_function<Register>(module, "DnsServiceRegister");
    deregister_ = dns_function<Register>(module, "DnsServiceDeRegister");
    free_instance_ = dns_function<FreeInstance>(module, "DnsServiceFreeInstance");
    free_ = dns_function<Free>(module, "DnsFree");
  }

  DNS_STATUS browse(PDNS_SERVICE_BROWSE_REQUEST request, PDNS_SERVICE_CANCEL cancel) override {
    return browse_ != nullptr ? browse_(request, cancel) : kProcNotFound;
  }
  DNS_STATUS browse_cancel(PDNS_SERVICE_CANCEL cancel) override {
    return browse_cancel_ != nullptr ? browse_cancel_(cancel) : kProcNotFound;
  }
  DNS_STATUS resolve(PDNS_SERVICE_RESOLVE_REQUEST request, PDNS_SERVICE_CANCEL cancel) override {
    return resolve_ != nullptr ? resolve_(request, cancel) : kProcNotFound;
  }
  PDNS_SERVICE_INSTANCE construct_instance(PCWSTR instance_name, PCWSTR host_name, PIP4_ADDRESS ip4, PIP6_ADDRESS ip6,
                                           WORD port, WORD priority, WORD weight, DWORD property_count, PCWSTR* keys,
                                           PCWSTR* values) override {
    if (construct_ == nullptr) return nullptr;
    return construct_(instance_name, host_name, ip4, ip6, port, priority, weight, property_count, keys, values);
  }
  DWORD register_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) override {
    return register_ != nullptr ? register_(request, cancel) : kProcNotFound;
  }
  DWORD deregister_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) override {
    return deregister_ != nullptr ? deregister_(request, cancel) : kProcNotFound;
  }
  void free_instance(PDNS_SERVICE_INSTANCE instance) override {
    if (instance != nullptr && free_instance_ != nullptr) free_instance_(instance);
  }
  void free_record_list(PDNS_RECORD records) override {
    if (records != nullptr && free_ != nullptr) free_(records, DnsFreeRecordList);
  }

 private:
  using Browse = DNS_STATUS(WINAPI*)(PDNS_SERVICE_BROWSE_REQUEST, PDNS_SERVICE_CANCEL);
  using BrowseCancel = DNS_STATUS(WINAPI*)(PDNS_SERVICE_CANCEL);
  using Resolve = DNS_STATUS(WINAPI*)(PDNS_SERVICE_RESOLVE_REQUEST, PDNS_SERVICE_CANCEL);
  using Construct = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD, DWORD,
                                                   PCWSTR*, PCWSTR*);
  using Register = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
  using FreeInstance = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
  using Free = VOID(WINAPI*)(PVOID, DNS_FREE_TYPE);

  Browse browse_ = nullptr;
  BrowseCancel browse_cancel_ = nullptr;
  Resolve resolve_ = nullptr;
  Construct construct_ = nullptr;
  Register register_ = nullptr;
  Register deregister_ = nullptr;
  FreeInstance free_instance_ = nullptr;
  Free free_ = nullptr;
};

}  // namespace

// Never destroyed: a browse's context and a registration whose withdrawal
// timed out are kept for the DNS client's late answers and point here, and
// such an answer may come while the program's statics go.
DnsApi& system_dns_api() {
  static auto* api = new SystemDnsApi();
  return *api;
}

}  // namespace pavrel::win
