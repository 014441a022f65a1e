#pragma once
// Windows' DNS-SD calls as a test scripts them (Wine has none of them): each
// call records what it was asked and answers as the test says, and the test
// then delivers the DNS client's answers through the callbacks that the
// requests carried, the program's own. What the scripted client hands out
// (record lists, service instances) it takes back, and it tells what came
// back twice, what came back unknown and what never came back.
//
// The calls may come from several threads (browsing from the viewing,
// advertising from sharing); no lock is held while a callback runs.

#include <windows.h>
#include <windns.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/windows/win32/dns_api.hpp"

namespace pavrel::win::testing {

// One record of a browse answer: by default a PTR record announcing the
// instance named by `target`; a TTL of 0 is its goodbye.
struct ScriptedRecord {
  std::u16string target;
  std::uint32_t ttl = 120;
  WORD type = DNS_TYPE_PTR;
};

// A service instance: as a resolve's completion hands it over, or as
// DnsServiceConstructInstance was asked to make it.
struct ScriptedInstance {
  std::u16string name;
  std::u16string host_name;
  std::optional<std::array<std::uint8_t, 4>> ipv4;   // network order
  std::optional<std::array<std::uint8_t, 16>> ipv6;  // network order
  std::uint16_t port = 0;
  std::vector<std::pair<std::u16string, std::u16string>> properties;
  bool operator==(const ScriptedInstance&) const = default;
};

class ScriptedDns final : public DnsApi {
 public:
  ScriptedDns();
  ~ScriptedDns() override;
  ScriptedDns(const ScriptedDns&) = delete;
  ScriptedDns& operator=(const ScriptedDns&) = delete;

  // What the calls answer; set before they come.
  struct Answers {
    DNS_STATUS browse = kRequestPending;
    DNS_STATUS resolve = kRequestPending;
    bool construct = true;  // false: DnsServiceConstructInstance gives none
    DWORD register_service = kRequestPending;
    DWORD deregister_service = kRequestPending;
    // Whether the client completes at once what a deregistration waits for:
    // the registration (when it has not completed yet), then the
    // deregistration itself when it went on its way, each with
    // `deregister_completion`. Without it nothing completes then, and the
    // registration's request is kept for a late completion
    // (complete_registration).
    bool complete_on_deregister = true;
    DWORD deregister_completion = ERROR_SUCCESS;
  };
  void set_answers(const Answers& answers);

  // The client's answers, through the callbacks of the requests. Each
  // answers the latest request of its kind; false when there is none.
  bool answer_browse(const std::vector<ScriptedRecord>& records, DWORD status = 0);
  // The resolve asked for the name; none: the completion carries no
  // instance.
  bool complete_resolve(const std::u16string& name, DWORD status, const std::optional<ScriptedInstance>& instance);
  // The registration's completion, also a late one after its withdrawal.
  bool complete_registration(DWORD status);

  // What was asked, in order: "browse <query>", "cancel browse",
  // "resolve <name>", "construct <name>", "register <name>",
  // "deregister <name>".
  [[nodiscard]] std::vector<std::string> calls() const;
  // Waits until a call that begins with `start` was made, at most the
  // patience (the program makes it on a thread of its own); whether it was.
  bool wait_for_call(const std::string& start, std::chrono::milliseconds patience);
  // The names of the resolves asked and not completed yet.
  [[nodiscard]] std::vector<std::u16string> resolves_waiting() const;
  // What DnsServiceConstructInstance was last asked for, with the priority
  // and weight.
  [[nodiscard]] std::optional<ScriptedInstance> constructed() const;
  [[nodiscard]] std::pair<WORD, WORD> constructed_priority_and_weight() const;
  // Requests that were not as Windows wants them (version, interface, a
  // cancel handle that is not the browse's, a deregistration of another
  // request), and frees of what was never handed out or already freed.
  [[nodiscard]] std::vector<std::string> faults() const;
  // Record lists and instances handed out and not freed yet.
  [[nodiscard]] std::size_t outstanding() const;

  // The calls of the DNS client.
  DNS_STATUS browse(PDNS_SERVICE_BROWSE_REQUEST request, PDNS_SERVICE_CANCEL cancel) override;
  DNS_STATUS browse_cancel(PDNS_SERVICE_CANCEL cancel) override;
  DNS_STATUS resolve(PDNS_SERVICE_RESOLVE_REQUEST request, PDNS_SERVICE_CANCEL cancel) override;
  PDNS_SERVICE_INSTANCE construct_instance(PCWSTR instance_name, PCWSTR host_name, PIP4_ADDRESS ip4, PIP6_ADDRESS ip6,
                                           WORD port, WORD priority, WORD weight, DWORD property_count, PCWSTR* keys,
                                           PCWSTR* values) override;
  DWORD register_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) override;
  DWORD deregister_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) override;
  void free_instance(PDNS_SERVICE_INSTANCE instance) override;
  void free_record_list(PDNS_RECORD records) override;

  struct Handed;  // a record list or an instance with the storage behind it

 private:
  // A callback and its context, as a request carried them (the request
  // itself may be gone by the time of the answer).
  template <class Callback>
  struct Waiting {
    std::u16string name;
    Callback callback = nullptr;
    PVOID context = nullptr;
  };
  struct Registration {
    PDNS_SERVICE_REGISTER_REQUEST request = nullptr;
    bool completed = false;
  };

  PDNS_SERVICE_INSTANCE hand_out_instance(const ScriptedInstance& instance);
  void complete(PDNS_SERVICE_REGISTER_REQUEST request, DWORD status);

  void record_call(std::string call);

  mutable std::mutex mutex_;
  std::condition_variable called_;
  Answers answers_;
  std::vector<std::string> calls_;
  std::vector<std::string> faults_;
  std::optional<Waiting<PDNS_SERVICE_BROWSE_CALLBACK>> browse_;
  int browse_handle_ = 0;  // its address is the browse's cancel handle
  std::vector<Waiting<PDNS_SERVICE_RESOLVE_COMPLETE>> resolves_;
  std::optional<ScriptedInstance> constructed_;
  std::pair<WORD, WORD> priority_and_weight_{};
  std::optional<Registration> registration_;
  std::map<const void*, std::unique_ptr<Handed>> handed_;
};

}  // namespace pavrel::win::testing
