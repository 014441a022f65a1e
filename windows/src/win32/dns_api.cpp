#include "dns_api.hpp"

namespace pavrel::win {
namespace {

template <class Fn>
Fn dns_function(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

const DnsApi& dns_api() {
  static const DnsApi api = [] {
    const HMODULE module = LoadLibraryW(L"dnsapi.dll");
    DnsApi a;
    a.browse = dns_function<DnsApi::Browse>(module, "DnsServiceBrowse");
    a.browse_cancel = dns_function<DnsApi::BrowseCancel>(module, "DnsServiceBrowseCancel");
    a.resolve = dns_function<DnsApi::Resolve>(module, "DnsServiceResolve");
    a.construct = dns_function<DnsApi::Construct>(module, "DnsServiceConstructInstance");
    a.register_service = dns_function<DnsApi::Register>(module, "DnsServiceRegister");
    a.deregister_service = dns_function<DnsApi::Register>(module, "DnsServiceDeRegister");
    a.free_instance = dns_function<DnsApi::FreeInstance>(module, "DnsServiceFreeInstance");
    a.free = dns_function<DnsApi::Free>(module, "DnsFree");
    return a;
  }();
  return api;
}

void free_instance(PDNS_SERVICE_INSTANCE instance) {
  if (instance != nullptr && dns_api().free_instance != nullptr) dns_api().free_instance(instance);
}

}  // namespace pavrel::win
