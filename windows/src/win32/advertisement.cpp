// Advertising this computer through the DNS client. A registration lives
// on the heap, since the client's completions arrive on its own threads
// and may come late; it is freed only once they all came.

#include "pavrel/windows/advertisement.hpp"

#include <atomic>
#include <utility>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/windows/discovery_state.hpp"
#include "pavrel/windows/register_completions.hpp"
#include "pavrel/windows/win32/dns_api.hpp"
#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::win {

struct Advertisement::Registration {
  Registration(DnsApi& calls, LateRefusal refused, std::shared_ptr<const Clock> clock)
      : dns(calls), refused_later(std::move(refused)), completions(std::move(clock)) {}
  DnsApi& dns;
  const LateRefusal refused_later;
  // Set before the deregistration: what completes from then on is the
  // withdrawal's business, not a refusal to tell.
  std::atomic<bool> withdrawing{false};
  RegisterCompletions completions;
  DNS_SERVICE_REGISTER_REQUEST request{};
};

namespace {

// Whatever its status, the completion counts: a registration that failed
// later is withdrawn all the same, and the count is what lets the request's
// memory go. Before the withdrawal only the registration completes, and
// its failure is told (before the count, which may let the registration
// go). Nothing may cross the client's frames back into the system: a
// refusal whose text or log line finds no memory goes untold, and the
// completion counts all the same.
VOID WINAPI on_register_complete(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  auto& registration = *static_cast<Advertisement::Registration*>(context);
  registration.dns.free_instance(instance);
  if (status != ERROR_SUCCESS && !registration.withdrawing.load() && registration.refused_later) {
    try {
      registration.refused_later(win32_error_message(status));
    } catch (...) {
    }
  }
  registration.completions.add();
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
  registration->withdrawing.store(true);
  const DWORD status = registration->dns.deregister_service(&registration->request, nullptr);
  const std::uint32_t wanted = status == kRequestPending ? 2 : 1;
  // Without the completions a late callback could still touch the request,
  // so its memory is then kept for the rest of the run.
  if (!registration->completions.wait_for(wanted)) return;
  registration->dns.free_instance(registration->request.pServiceInstance);
  delete registration;
}

std::expected<Advertisement, std::string> advertise_host(DnsApi& dns, std::string_view name, std::uint16_t port,
                                                         std::string_view account_tag, std::string_view key,
                                                         std::string_view machine_id, LateRefusal refused_later,
                                                         std::shared_ptr<const Clock> clock) {
  const std::string suffix = "." + std::string(kServiceType) + std::string(kServiceDomain);
  const std::wstring instance_name = wide(std::string(name) + suffix);
  const std::wstring host_name = wide(computer_name() + std::string(kServiceDomain));
  const std::wstring keys[] = {L"acct", L"key", L"id"};
  const std::wstring values[] = {wide(account_tag), wide(key), wide(machine_id)};
  PCWSTR key_texts[] = {keys[0].c_str(), keys[1].c_str(), keys[2].c_str()};
  PCWSTR value_texts[] = {values[0].c_str(), values[1].c_str(), values[2].c_str()};

  PDNS_SERVICE_INSTANCE instance = dns.construct_instance(instance_name.c_str(), host_name.c_str(), nullptr, nullptr,
                                                          port, 0, 0, 3, key_texts, value_texts);
  if (instance == nullptr) return std::unexpected(std::string("Windows couldn't describe the service to advertise"));

  auto* registration = new Advertisement::Registration(dns, std::move(refused_later), std::move(clock));
  registration->request.Version = DNS_QUERY_REQUEST_VERSION1;
  registration->request.InterfaceIndex = 0;
  registration->request.pServiceInstance = instance;
  registration->request.pRegisterCompletionCallback = on_register_complete;
  registration->request.pQueryContext = registration;
  registration->request.hCredentials = nullptr;
  registration->request.unicastEnabled = FALSE;
  const DWORD status = dns.register_service(&registration->request, nullptr);
  if (status == kRequestPending) return Advertisement(registration);
  dns.free_instance(instance);
  delete registration;
  return std::unexpected("Windows wouldn't advertise this host on the network (" + std::to_string(status) + ")");
}

}  // namespace pavrel::win
