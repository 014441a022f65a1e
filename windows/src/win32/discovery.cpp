#include "pavrel/windows/discovery.hpp"

#include <winsock2.h>
#include <windows.h>
#include <windns.h>

#include <cstring>
#include <utility>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::win {
namespace {

// Returned by the DNS-SD calls that went on their way.
constexpr DWORD kRequestPending = 9506;
// What a missing function answers in place of a code of its own.
constexpr DWORD kProcNotFound = 127;

template <class Fn>
Fn find(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Every DNS-SD function is looked up when first needed: not every Windows
// has them, and a program that imports them would not start there.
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

const DnsApi& dns_api() {
  static const DnsApi api = [] {
    const HMODULE module = LoadLibraryW(L"dnsapi.dll");
    DnsApi a;
    a.browse = find<DnsApi::Browse>(module, "DnsServiceBrowse");
    a.browse_cancel = find<DnsApi::BrowseCancel>(module, "DnsServiceBrowseCancel");
    a.resolve = find<DnsApi::Resolve>(module, "DnsServiceResolve");
    a.construct = find<DnsApi::Construct>(module, "DnsServiceConstructInstance");
    a.register_service = find<DnsApi::Register>(module, "DnsServiceRegister");
    a.deregister_service = find<DnsApi::Register>(module, "DnsServiceDeRegister");
    a.free_instance = find<DnsApi::FreeInstance>(module, "DnsServiceFreeInstance");
    a.free = find<DnsApi::Free>(module, "DnsFree");
    return a;
  }();
  return api;
}

std::u16string u16(const wchar_t* text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

void free_instance(PDNS_SERVICE_INSTANCE instance) {
  if (instance != nullptr && dns_api().free_instance != nullptr) dns_api().free_instance(instance);
}

ResolvedInstance copy_instance(const DNS_SERVICE_INSTANCE& instance) {
  ResolvedInstance copy;
  copy.instance_name = u16(instance.pszInstanceName);
  copy.host_name = u16(instance.pszHostName);
  if (instance.ip4Address != nullptr) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), instance.ip4Address, bytes.size());  // already in network order
    copy.ipv4 = bytes;
  }
  if (instance.ip6Address != nullptr) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), instance.ip6Address, bytes.size());
    copy.ipv6 = bytes;
  }
  copy.port = instance.wPort;
  for (DWORD i = 0; i < instance.dwPropertyCount; ++i) {
    copy.properties.emplace_back(u16(instance.keys[i]), u16(instance.values[i]));
  }
  return copy;
}

VOID WINAPI on_resolve_result(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  if (instance == nullptr) return;
  static_cast<DiscoveryState*>(context)->on_resolved(status, copy_instance(*instance));
  free_instance(instance);
}

bool start_resolve(DiscoveryState& state, const std::string& name) {
  if (dns_api().resolve == nullptr) return false;
  std::wstring query = wide(name);
  DNS_SERVICE_RESOLVE_REQUEST request{};
  request.Version = DNS_QUERY_REQUEST_VERSION1;
  request.InterfaceIndex = 0;
  request.QueryName = query.data();
  request.pResolveCompletionCallback = on_resolve_result;
  request.pQueryContext = &state;
  DNS_SERVICE_CANCEL cancel{};
  return dns_api().resolve(&request, &cancel) == kRequestPending;
}

void resolve(DiscoveryState& state, const std::string& name) {
  resolve_instance(state, name, [&](const std::string& n) { return start_resolve(state, n); });
}

VOID WINAPI on_browse_result(DWORD /*status*/, PVOID context, PDNS_RECORD records) {
  auto& state = *static_cast<DiscoveryState*>(context);
  std::vector<BrowseRecord> copied;
  for (auto* record = reinterpret_cast<DNS_RECORDW*>(records); record != nullptr; record = record->pNext) {
    BrowseRecord r;
    r.type = record->wType;
    r.ttl = record->dwTtl;
    if (record->wType == kDnsTypePtr) r.ptr_target = u16(record->Data.PTR.pNameHost);
    copied.push_back(std::move(r));
  }
  const std::vector<std::string> announced = state.on_browse(copied);
  if (records != nullptr && dns_api().free != nullptr) dns_api().free(records, DnsFreeRecordList);
  for (const std::string& name : announced) resolve(state, name);
}

}  // namespace

struct Discovery::Browse {
  std::wstring query;
  DNS_SERVICE_BROWSE_REQUEST request{};
  DNS_SERVICE_CANCEL cancel{};
  bool started = false;
};

Discovery::Discovery(std::shared_ptr<DiscoveryState> state, std::unique_ptr<Browse> browse)
    : state_(std::move(state)), browse_(std::move(browse)) {}
Discovery::Discovery(Discovery&&) noexcept = default;
Discovery& Discovery::operator=(Discovery&&) noexcept = default;

Discovery Discovery::start(std::string account_tag, std::string machine_id) {
  auto state = std::make_shared<DiscoveryState>(std::move(account_tag), std::move(machine_id));
  // The DNS client may call back after the browse was cancelled; the state
  // it was given stays alive for the rest of the run.
  new std::shared_ptr<DiscoveryState>(state);
  auto browse = std::make_unique<Browse>();
  browse->query = wide(std::string(kServiceType) + std::string(kServiceDomain));
  browse->request.Version = DNS_QUERY_REQUEST_VERSION1;
  browse->request.InterfaceIndex = 0;
  browse->request.QueryName = browse->query.c_str();
  browse->request.pBrowseCallback = on_browse_result;
  browse->request.pQueryContext = state.get();
  // Whether browsing started is not examined: when it did not, nothing is
  // ever discovered, which is all a viewer can do about it.
  if (dns_api().browse != nullptr) {
    dns_api().browse(&browse->request, &browse->cancel);
    browse->started = true;
  }
  return Discovery(std::move(state), std::move(browse));
}

Discovery::~Discovery() {
  if (browse_ && browse_->started && dns_api().browse_cancel != nullptr) dns_api().browse_cancel(&browse_->cancel);
}

std::vector<DiscoveredHost> Discovery::list_hosts() const { return state_->list_hosts(); }

void Discovery::resolve_again() {
  for (const std::string& name : state_->resolved_names()) resolve(*state_, name);
}

struct Advertisement::Registration {
  RegisterCompletions completions;
  DNS_SERVICE_REGISTER_REQUEST request{};
};

namespace {

VOID WINAPI on_register_complete(DWORD /*status*/, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  free_instance(instance);
  static_cast<RegisterCompletions*>(context)->add();
}

}  // namespace

Advertisement::Advertisement(Registration* registration) : registration_(registration) {}
Advertisement::Advertisement(Advertisement&& other) noexcept
    : registration_(std::exchange(other.registration_, nullptr)) {}
Advertisement& Advertisement::operator=(Advertisement&& other) noexcept {
  if (this != &other) {
    withdraw();
    registration_ = std::exchange(other.registration_, nullptr);
  }
  return *this;
}
Advertisement::~Advertisement() { withdraw(); }

void Advertisement::withdraw() {
  Registration* registration = std::exchange(registration_, nullptr);
  if (registration == nullptr) return;
  const DWORD status = dns_api().deregister_service != nullptr
                           ? dns_api().deregister_service(&registration->request, nullptr)
                           : kProcNotFound;
  const std::uint32_t wanted = status == kRequestPending ? 2 : 1;
  // Without the completions a late callback could still touch the request,
  // so its memory is then kept for the rest of the run.
  if (!registration->completions.wait_for(wanted)) return;
  free_instance(registration->request.pServiceInstance);
  delete registration;
}

std::expected<Advertisement, std::string> advertise_host(std::string_view name, std::uint16_t port,
                                                         std::string_view account_tag, std::string_view key,
                                                         std::string_view machine_id) {
  const std::string suffix = "." + std::string(kServiceType) + std::string(kServiceDomain);
  const std::wstring instance_name = wide(std::string(name) + suffix);
  const std::wstring host_name = wide(computer_name() + std::string(kServiceDomain));
  const std::wstring keys[] = {L"acct", L"key", L"id"};
  const std::wstring values[] = {wide(account_tag), wide(key), wide(machine_id)};
  PCWSTR key_texts[] = {keys[0].c_str(), keys[1].c_str(), keys[2].c_str()};
  PCWSTR value_texts[] = {values[0].c_str(), values[1].c_str(), values[2].c_str()};

  const DnsApi& api = dns_api();
  PDNS_SERVICE_INSTANCE instance =
      api.construct != nullptr ? api.construct(instance_name.c_str(), host_name.c_str(), nullptr, nullptr, port, 0, 0,
                                               3, key_texts, value_texts)
                               : nullptr;
  if (instance == nullptr) return std::unexpected(std::string("Windows couldn't describe the service to advertise"));

  auto* registration = new Advertisement::Registration();
  registration->request.Version = DNS_QUERY_REQUEST_VERSION1;
  registration->request.InterfaceIndex = 0;
  registration->request.pServiceInstance = instance;
  registration->request.pRegisterCompletionCallback = on_register_complete;
  registration->request.pQueryContext = &registration->completions;
  registration->request.hCredentials = nullptr;
  registration->request.unicastEnabled = FALSE;
  const DWORD status =
      api.register_service != nullptr ? api.register_service(&registration->request, nullptr) : kProcNotFound;
  if (status == kRequestPending) return Advertisement(registration);
  free_instance(instance);
  delete registration;
  return std::unexpected("Windows wouldn't advertise this host on the network (" + std::to_string(status) + ")");
}

}  // namespace pavrel::win
