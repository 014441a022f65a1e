#include "pavrel/testing/win32/scripted_dns.hpp"

#include <cstring>
#include <deque>

#include "pavrel/windows/utf16.hpp"

namespace pavrel::win::testing {

// What the scripted client handed out, with the storage its pointers reach.
struct ScriptedDns::Handed {
  std::deque<std::wstring> texts;  // a deque: its texts stay where they are
  std::vector<DNS_RECORDW> records;
  DNS_SERVICE_INSTANCE instance{};
  IP4_ADDRESS ip4{};
  IP6_ADDRESS ip6{};
  std::vector<PWSTR> keys;
  std::vector<PWSTR> values;

  PWSTR text(const std::u16string& units) {
    texts.emplace_back(units.begin(), units.end());
    return texts.back().data();
  }
};

namespace {

std::u16string u16(const wchar_t* text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

std::string utf8(const wchar_t* text) { return utf16_to_utf8(u16(text)); }

template <class Request>
bool as_windows_wants(const Request& request) {
  return request.Version == DNS_QUERY_REQUEST_VERSION1 && request.InterfaceIndex == 0;
}

}  // namespace

ScriptedDns::ScriptedDns() = default;
ScriptedDns::~ScriptedDns() = default;

void ScriptedDns::set_answers(const Answers& answers) {
  std::lock_guard lock(mutex_);
  answers_ = answers;
}

bool ScriptedDns::answer_browse(const std::vector<ScriptedRecord>& records, DWORD status) {
  Waiting<PDNS_SERVICE_BROWSE_CALLBACK> browse;
  PDNS_RECORD list = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!browse_) return false;
    browse = *browse_;
    if (!records.empty()) {
      auto handed = std::make_unique<Handed>();
      handed->records.resize(records.size());
      for (std::size_t i = 0; i < records.size(); ++i) {
        DNS_RECORDW& record = handed->records[i];
        record.pNext = i + 1 < records.size() ? &handed->records[i + 1] : nullptr;
        record.pName = handed->text(u"_pavrel._tcp.local");
        record.wType = records[i].type;
        record.dwTtl = records[i].ttl;
        record.Data.PTR.pNameHost = handed->text(records[i].target);
      }
      list = reinterpret_cast<PDNS_RECORD>(handed->records.data());
      handed_[list] = std::move(handed);
    }
  }
  browse.callback(status, browse.context, list);
  return true;
}

bool ScriptedDns::complete_resolve(const std::u16string& name, DWORD status,
                                   const std::optional<ScriptedInstance>& instance) {
  Waiting<PDNS_SERVICE_RESOLVE_COMPLETE> waiting;
  PDNS_SERVICE_INSTANCE given = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto found = resolves_.end();
    for (auto it = resolves_.begin(); it != resolves_.end(); ++it) {
      if (it->name == name) found = it;
    }
    if (found == resolves_.end()) return false;
    waiting = *found;
    resolves_.erase(found);
    if (instance) given = hand_out_instance(*instance);
  }
  waiting.callback(status, waiting.context, given);
  return true;
}

bool ScriptedDns::complete_registration(DWORD status) {
  PDNS_SERVICE_REGISTER_REQUEST request = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!registration_ || registration_->completed) return false;
    registration_->completed = true;
    request = registration_->request;
  }
  complete(request, status);
  return true;
}

void ScriptedDns::complete(PDNS_SERVICE_REGISTER_REQUEST request, DWORD status) {
  PDNS_SERVICE_INSTANCE copy = nullptr;
  PDNS_SERVICE_REGISTER_COMPLETE callback = nullptr;
  PVOID context = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The client hands the completion a copy of the instance of its own.
    if (constructed_) copy = hand_out_instance(*constructed_);
    callback = request->pRegisterCompletionCallback;
    context = request->pQueryContext;
  }
  callback(status, context, copy);
}

std::vector<std::string> ScriptedDns::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool ScriptedDns::wait_for_call(const std::string& start, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return called_.wait_for(lock, patience, [&] {
    for (const std::string& call : calls_) {
      if (call.starts_with(start)) return true;
    }
    return false;
  });
}

void ScriptedDns::record_call(std::string call) {
  calls_.push_back(std::move(call));
  called_.notify_all();
}

std::vector<std::u16string> ScriptedDns::resolves_waiting() const {
  std::lock_guard lock(mutex_);
  std::vector<std::u16string> names;
  for (const auto& waiting : resolves_) names.push_back(waiting.name);
  return names;
}

std::optional<ScriptedInstance> ScriptedDns::constructed() const {
  std::lock_guard lock(mutex_);
  return constructed_;
}

std::pair<WORD, WORD> ScriptedDns::constructed_priority_and_weight() const {
  std::lock_guard lock(mutex_);
  return priority_and_weight_;
}

std::vector<std::string> ScriptedDns::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

std::size_t ScriptedDns::outstanding() const {
  std::lock_guard lock(mutex_);
  return handed_.size();
}

DNS_STATUS ScriptedDns::browse(PDNS_SERVICE_BROWSE_REQUEST request, PDNS_SERVICE_CANCEL cancel) {
  std::lock_guard lock(mutex_);
  record_call("browse " + utf8(request->QueryName));
  if (!as_windows_wants(*request)) faults_.push_back("a browse request of another version or interface");
  if (cancel == nullptr || cancel->reserved != nullptr) faults_.push_back("a browse without a zeroed cancel handle");
  if (answers_.browse != kRequestPending) return answers_.browse;
  browse_ = Waiting<PDNS_SERVICE_BROWSE_CALLBACK>{u16(request->QueryName), request->pBrowseCallback,
                                                  request->pQueryContext};
  cancel->reserved = &browse_handle_;
  return kRequestPending;
}

DNS_STATUS ScriptedDns::browse_cancel(PDNS_SERVICE_CANCEL cancel) {
  std::lock_guard lock(mutex_);
  record_call("cancel browse");
  if (cancel == nullptr || cancel->reserved != &browse_handle_) {
    faults_.push_back("a cancel with another handle than the browse's");
  }
  return ERROR_SUCCESS;
}

DNS_STATUS ScriptedDns::resolve(PDNS_SERVICE_RESOLVE_REQUEST request, PDNS_SERVICE_CANCEL cancel) {
  std::lock_guard lock(mutex_);
  const std::u16string name = u16(request->QueryName);
  record_call("resolve " + utf16_to_utf8(name));
  if (!as_windows_wants(*request)) faults_.push_back("a resolve request of another version or interface");
  if (cancel == nullptr || cancel->reserved != nullptr) faults_.push_back("a resolve without a zeroed cancel handle");
  if (answers_.resolve != kRequestPending) return answers_.resolve;
  resolves_.push_back({name, request->pResolveCompletionCallback, request->pQueryContext});
  return kRequestPending;
}

PDNS_SERVICE_INSTANCE ScriptedDns::construct_instance(PCWSTR instance_name, PCWSTR host_name, PIP4_ADDRESS ip4,
                                                      PIP6_ADDRESS ip6, WORD port, WORD priority, WORD weight,
                                                      DWORD property_count, PCWSTR* keys, PCWSTR* values) {
  std::lock_guard lock(mutex_);
  record_call("construct " + utf8(instance_name));
  if (!answers_.construct) return nullptr;
  ScriptedInstance asked;
  asked.name = u16(instance_name);
  asked.host_name = u16(host_name);
  if (ip4 != nullptr) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), ip4, bytes.size());
    asked.ipv4 = bytes;
  }
  if (ip6 != nullptr) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), ip6, bytes.size());
    asked.ipv6 = bytes;
  }
  asked.port = port;
  for (DWORD i = 0; i < property_count; ++i) asked.properties.emplace_back(u16(keys[i]), u16(values[i]));
  constructed_ = asked;
  priority_and_weight_ = {priority, weight};
  return hand_out_instance(asked);
}

DWORD ScriptedDns::register_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) {
  std::lock_guard lock(mutex_);
  record_call("register " + utf8(request->pServiceInstance != nullptr
                                          ? request->pServiceInstance->pszInstanceName
                                          : nullptr));
  if (!as_windows_wants(*request)) faults_.push_back("a registration of another version or interface");
  if (cancel != nullptr) faults_.push_back("a registration with a cancel handle");
  if (handed_.find(request->pServiceInstance) == handed_.end()) {
    faults_.push_back("a registration of an instance the client never made");
  }
  if (answers_.register_service != kRequestPending) return answers_.register_service;
  registration_ = Registration{request, false};
  return kRequestPending;
}

DWORD ScriptedDns::deregister_service(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) {
  bool complete_registration = false;
  bool complete_deregistration = false;
  DWORD answer = 0;
  DWORD completion = ERROR_SUCCESS;
  {
    std::lock_guard lock(mutex_);
    record_call("deregister " + utf8(request->pServiceInstance != nullptr
                                              ? request->pServiceInstance->pszInstanceName
                                              : nullptr));
    if (cancel != nullptr) faults_.push_back("a deregistration with a cancel handle");
    if (!registration_ || registration_->request != request) {
      faults_.push_back("a deregistration of a request that was not registered");
      return ERROR_INVALID_PARAMETER;
    }
    answer = answers_.deregister_service;
    completion = answers_.deregister_completion;
    if (!answers_.complete_on_deregister) {
      // Nothing completes now: the program keeps the request for a late
      // completion.
      return answer;
    }
    complete_registration = !registration_->completed;
    complete_deregistration = answer == kRequestPending;
    registration_->completed = true;
  }
  if (complete_registration) complete(request, completion);
  if (complete_deregistration) complete(request, completion);
  // The request may be freed from here on.
  std::lock_guard lock(mutex_);
  registration_.reset();
  return answer;
}

void ScriptedDns::free_instance(PDNS_SERVICE_INSTANCE instance) {
  std::lock_guard lock(mutex_);
  if (instance == nullptr) return;
  const auto found = handed_.find(instance);
  if (found == handed_.end() || found->second->records.size() != 0) {
    faults_.push_back("an instance freed that was not handed out, or freed twice");
    return;
  }
  handed_.erase(found);
}

void ScriptedDns::free_record_list(PDNS_RECORD records) {
  std::lock_guard lock(mutex_);
  if (records == nullptr) return;
  const auto found = handed_.find(records);
  if (found == handed_.end() || found->second->records.empty()) {
    faults_.push_back("a record list freed that was not handed out, or freed twice");
    return;
  }
  handed_.erase(found);
}

PDNS_SERVICE_INSTANCE ScriptedDns::hand_out_instance(const ScriptedInstance& instance) {
  auto handed = std::make_unique<Handed>();
  DNS_SERVICE_INSTANCE& given = handed->instance;
  given.pszInstanceName = handed->text(instance.name);
  given.pszHostName = instance.host_name.empty() ? nullptr : handed->text(instance.host_name);
  if (instance.ipv4) {
    std::memcpy(&handed->ip4, instance.ipv4->data(), instance.ipv4->size());
    given.ip4Address = &handed->ip4;
  }
  if (instance.ipv6) {
    std::memcpy(&handed->ip6, instance.ipv6->data(), instance.ipv6->size());
    given.ip6Address = &handed->ip6;
  }
  given.wPort = instance.port;
  for (const auto& [key, value] : instance.properties) {
    handed->keys.push_back(handed->text(key));
    handed->values.push_back(handed->text(value));
  }
  given.dwPropertyCount = static_cast<DWORD>(instance.properties.size());
  given.keys = handed->keys.data();
  given.values = handed->values.data();
  PDNS_SERVICE_INSTANCE pointer = &handed->instance;
  handed_[pointer] = std::move(handed);
  return pointer;
}

}  // namespace pavrel::win::testing
