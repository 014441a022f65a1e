#include "pavrel/windows/discovery.hpp"

#include <cstring>
#include <utility>

#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/dns_api.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::win {

// What the DNS client's callbacks reach through their query context: the
// state, and the calls that ask for resolves and free what the client gave.
// It is never freed: a callback may still come after the browse was
// cancelled.
struct Discovery::Context {
  std::shared_ptr<DiscoveryState> state;
  DnsApi& dns;
};

namespace {

std::u16string u16(const wchar_t* text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text));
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
  auto& browse = *static_cast<Discovery::Context*>(context);
  browse.state->on_resolved(status, copy_instance(*instance));
  browse.dns.free_instance(instance);
}

bool start_resolve(Discovery::Context& browse, const std::string& name) {
  std::wstring query = wide(name);
  DNS_SERVICE_RESOLVE_REQUEST request{};
  request.Version = DNS_QUERY_REQUEST_VERSION1;
  request.InterfaceIndex = 0;
  request.QueryName = query.data();
  request.pResolveCompletionCallback = on_resolve_result;
  request.pQueryContext = &browse;
  DNS_SERVICE_CANCEL cancel{};
  return browse.dns.resolve(&request, &cancel) == kRequestPending;
}

void resolve(Discovery::Context& browse, const std::string& name) {
  resolve_instance(*browse.state, name, [&](const std::string& n) { return start_resolve(browse, n); });
}

VOID WINAPI on_browse_result(DWORD /*status*/, PVOID context, PDNS_RECORD records) {
  auto& browse = *static_cast<Discovery::Context*>(context);
  std::vector<BrowseRecord> copied;
  for (auto* record = reinterpret_cast<DNS_RECORDW*>(records); record != nullptr; record = record->pNext) {
    BrowseRecord r;
    r.type = record->wType;
    r.ttl = record->dwTtl;
    if (record->wType == kDnsTypePtr) r.ptr_target = u16(record->Data.PTR.pNameHost);
    copied.push_back(std::move(r));
  }
  const std::vector<std::string> announced = browse.state->on_browse(copied);
  browse.dns.free_record_list(records);
  for (const std::string& name : announced) resolve(browse, name);
}

}  // namespace

struct Discovery::Browse {
  Context* context = nullptr;
  std::wstring query;
  DNS_SERVICE_BROWSE_REQUEST request{};
  DNS_SERVICE_CANCEL cancel{};
  bool under_way = false;
};

Discovery::Discovery(std::shared_ptr<DiscoveryState> state, std::unique_ptr<Browse> browse)
    : state_(std::move(state)), browse_(std::move(browse)) {}
Discovery::Discovery(Discovery&&) noexcept = default;
Discovery& Discovery::operator=(Discovery&&) noexcept = default;

Discovery Discovery::start(DnsApi& dns, std::string account_tag, std::string machine_id) {
  auto state = std::make_shared<DiscoveryState>(std::move(account_tag), std::move(machine_id));
  auto browse = std::make_unique<Browse>();
  browse->context = new Context{state, dns};
  browse->query = wide(std::string(kServiceType) + std::string(kServiceDomain));
  browse->request.Version = DNS_QUERY_REQUEST_VERSION1;
  browse->request.InterfaceIndex = 0;
  browse->request.QueryName = browse->query.c_str();
  browse->request.pBrowseCallback = on_browse_result;
  browse->request.pQueryContext = browse->context;
  // When browsing does not start nothing is ever discovered, which is all a
  // viewer can do about it; only a browse under way has anything to cancel.
  browse->under_way = dns.browse(&browse->request, &browse->cancel) == kRequestPending;
  return Discovery(std::move(state), std::move(browse));
}

Discovery::~Discovery() {
  if (browse_ && browse_->under_way) browse_->context->dns.browse_cancel(&browse_->cancel);
}

std::vector<DiscoveredHost> Discovery::list_hosts() const { return state_->list_hosts(); }

void Discovery::resolve_again() {
  for (const std::string& name : state_->resolved_names()) resolve(*browse_->context, name);
}

}  // namespace pavrel::win
