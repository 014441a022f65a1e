#include "pavrel/testing/memory_account_service.hpp"

#include <utility>

namespace pavrel {
namespace {

// A body that the record reader refuses is a reply the client cannot use.
template <class T>
ServiceResult<T> read_or_unreachable(const ServiceResult<std::string>& body,
                                     std::expected<T, std::string> (*read)(std::string_view)) {
  if (!body) return std::unexpected(body.error());
  auto value = read(*body);
  if (!value) return std::unexpected(ServiceError::unreachable());
  return std::move(*value);
}

ServiceResult<void> done(const ServiceResult<std::string>& body) {
  if (!body) return std::unexpected(body.error());
  return {};
}

}  // namespace

void MemoryAccountService::push(Reply reply) {
  script_.lock()->replies.push_back(std::move(reply));
}

void MemoryAccountService::push_for(std::string call, Reply reply) {
  script_.lock()->kept[std::move(call)].push_back(std::move(reply));
}

void MemoryAccountService::clear() {
  auto held = script_.lock();
  held->replies.clear();
  held->kept.clear();
}

std::vector<std::string> MemoryAccountService::calls() const {
  return script_.lock()->calls;
}

ServiceResult<std::string> MemoryAccountService::next(std::string_view call) {
  Reply reply;
  {
    auto held = script_.lock();
    held->calls.emplace_back(call);
    auto& queue = [&]() -> std::deque<Reply>& {
      if (auto kept = held->kept.find(call); kept != held->kept.end() && !kept->second.empty()) return kept->second;
      return held->replies;
    }();
    if (queue.empty()) return std::unexpected(ServiceError::unreachable());
    reply = std::move(queue.front());
    queue.pop_front();
  }
  if (reply.status >= 200 && reply.status < 300) return std::move(reply.body);
  if (reply.status == 401) return std::unexpected(ServiceError::signed_out());
  if (reply.status >= 500) return std::unexpected(ServiceError::unreachable());
  return std::unexpected(service_error_from_reply(reply.status, reply.body));
}

ServiceResult<void> MemoryAccountService::send_code(std::string_view) { return done(next("send-code")); }

ServiceResult<std::string> MemoryAccountService::sign_in(std::string_view, std::string_view) {
  return next("sign-in");
}

ServiceResult<void> MemoryAccountService::register_device(std::string_view, const DeviceIdentity&, std::string_view,
                                                          std::string_view) {
  return done(next("device"));
}

ServiceResult<AccountInfo> MemoryAccountService::get_account(std::string_view) {
  return read_or_unreachable<AccountInfo>(next("account"), read_account_info);
}

ServiceResult<void> MemoryAccountService::set_marketing(std::string_view, bool) { return done(next("marketing")); }

ServiceResult<Updates> MemoryAccountService::get_updates(std::string_view, const std::optional<Hash32>&) {
  return read_or_unreachable<Updates>(next("updates"), read_updates);
}

ServiceResult<Hash32> MemoryAccountService::post_log_entry(std::string_view, const Entry&) {
  return read_or_unreachable<Hash32>(next("log"), read_head);
}

ServiceResult<JoinView> MemoryAccountService::create_join(std::string_view) {
  return read_or_unreachable<JoinView>(next("join"), read_join_view);
}

ServiceResult<void> MemoryAccountService::commit_join(std::string_view, std::string_view, const Key32&) {
  return done(next("commit"));
}

ServiceResult<void> MemoryAccountService::send_join_nonce(std::string_view, std::string_view, const Key32&,
                                                          const Key32&) {
  return done(next("nonce"));
}

ServiceResult<void> MemoryAccountService::reveal_join_nonce(std::string_view, std::string_view, const Key32&) {
  return done(next("reveal"));
}

ServiceResult<void> MemoryAccountService::refuse_join(std::string_view, std::string_view) {
  return done(next("refuse"));
}

ServiceResult<std::vector<Seen>> MemoryAccountService::list_computers(std::string_view) {
  return read_or_unreachable<std::vector<Seen>>(next("computers"), read_seen_list);
}

ServiceResult<void> MemoryAccountService::report_addresses(std::string_view, std::optional<std::uint16_t>,
                                                           const std::vector<std::string>&, bool, bool) {
  return done(next("addresses"));
}

ServiceResult<Ticket> MemoryAccountService::get_web_ticket(std::string_view, const TicketRequest&) {
  return read_or_unreachable<Ticket>(next("ticket"), read_ticket);
}

ServiceResult<std::optional<std::uint64_t>> MemoryAccountService::request_reset(std::string_view, const Entry&) {
  auto body = next("reset");
  if (!body) return std::unexpected(body.error());
  if (body->empty()) return std::optional<std::uint64_t>{};
  auto due = read_due(*body);
  if (!due) return std::unexpected(ServiceError::unreachable());
  return std::optional<std::uint64_t>{*due};
}

ServiceResult<void> MemoryAccountService::cancel_reset(std::string_view) { return done(next("cancel-reset")); }

ServiceResult<void> MemoryAccountService::sign_out(std::string_view) { return done(next("sign-out")); }

}  // namespace pavrel
