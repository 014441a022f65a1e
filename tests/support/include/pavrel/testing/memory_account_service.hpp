#pragma once
// An account service held in memory that answers each call with the next
// reply given to it in advance, read exactly as the HTTPS client reads a
// reply: 200 with a body for the record readers, 401 for a lost session,
// 500 and above (or no reply left, or a body that does not read) as
// Unreachable, anything else through the error body. It lets the flow's
// rounds run on replies that a fuzzer or a test makes up.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/core/account/service/account_service.hpp"

namespace pavrel {

class MemoryAccountService final : public AccountService {
 public:
  struct Reply {
    std::uint16_t status = 200;
    std::string body;
  };

  void push(Reply reply);
  // A reply kept for the named call ("updates", "nonce", ...): such a call
  // takes these first, in order, before the shared ones.
  void push_for(std::string call, Reply reply);
  // Drops every reply not used yet.
  void clear();
  // The calls so far by name ("updates", "commit", ...), in order.
  [[nodiscard]] std::vector<std::string> calls() const;

  ServiceResult<void> send_code(std::string_view email) override;
  ServiceResult<std::string> sign_in(std::string_view email, std::string_view code) override;
  ServiceResult<void> register_device(std::string_view token, const DeviceIdentity& identity, std::string_view name,
                                      std::string_view platform) override;
  ServiceResult<AccountInfo> get_account(std::string_view token) override;
  ServiceResult<void> set_marketing(std::string_view token, bool choice) override;
  ServiceResult<Updates> get_updates(std::string_view token, const std::optional<Hash32>& after) override;
  ServiceResult<Hash32> post_log_entry(std::string_view token, const Entry& entry) override;
  ServiceResult<JoinView> create_join(std::string_view token) override;
  ServiceResult<void> commit_join(std::string_view token, std::string_view join_id, const Key32& commitment) override;
  ServiceResult<void> send_join_nonce(std::string_view token, std::string_view join_id, const Key32& responder,
                                      const Key32& nonce) override;
  ServiceResult<void> reveal_join_nonce(std::string_view token, std::string_view join_id, const Key32& nonce) override;
  ServiceResult<void> refuse_join(std::string_view token, std::string_view join_id) override;
  ServiceResult<std::vector<Seen>> list_computers(std::string_view token) override;
  ServiceResult<void> report_addresses(std::string_view token, std::optional<std::uint16_t> port,
                                       const std::vector<std::string>& hosts, bool web, bool awake) override;
  ServiceResult<Ticket> get_web_ticket(std::string_view token, const TicketRequest& request) override;
  ServiceResult<std::optional<std::uint64_t>> request_reset(std::string_view token, const Entry& root) override;
  ServiceResult<void> cancel_reset(std::string_view token) override;
  ServiceResult<void> sign_out(std::string_view token) override;

 private:
  // The next reply as the client would see it: its body on 200, else the error.
  ServiceResult<std::string> next(std::string_view call);

  struct Script {
    std::deque<Reply> replies;
    std::map<std::string, std::deque<Reply>, std::less<>> kept;
    std::vector<std::string> calls;
  };
  mutable Guarded<Script> script_{"scripted replies"};
};

}  // namespace pavrel
