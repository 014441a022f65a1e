#pragma once
// The account service's operations as the account flow uses them. Every
// operation blocks until it has a result and takes the session token where
// the service needs one; the token is never kept here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace pavrel {

template <class T>
using ServiceResult = std::expected<T, ServiceError>;

class AccountService {
 public:
  virtual ~AccountService() = default;

  virtual ServiceResult<void> send_code(std::string_view email) = 0;
  // The session token that the service hands out.
  virtual ServiceResult<std::string> sign_in(std::string_view email, std::string_view code) = 0;
  virtual ServiceResult<void> register_device(std::string_view token, const DeviceIdentity& identity,
                                              std::string_view name, std::string_view platform) = 0;
  virtual ServiceResult<AccountInfo> get_account(std::string_view token) = 0;
  virtual ServiceResult<void> set_marketing(std::string_view token, bool choice) = 0;
  virtual ServiceResult<Updates> get_updates(std::string_view token, const std::optional<Hash32>& after) = 0;
  // The log head after the posted entry.
  virtual ServiceResult<Hash32> post_log_entry(std::string_view token, const Entry& entry) = 0;
  virtual ServiceResult<JoinView> create_join(std::string_view token) = 0;
  virtual ServiceResult<void> commit_join(std::string_view token, std::string_view join_id,
                                          const Key32& commitment) = 0;
  virtual ServiceResult<void> send_join_nonce(std::string_view token, std::string_view join_id,
                                              const Key32& responder, const Key32& nonce) = 0;
  virtual ServiceResult<void> reveal_join_nonce(std::string_view token, std::string_view join_id,
                                                const Key32& nonce) = 0;
  virtual ServiceResult<void> refuse_join(std::string_view token, std::string_view join_id) = 0;
  virtual ServiceResult<std::vector<Seen>> list_computers(std::string_view token) = 0;
  virtual ServiceResult<void> report_addresses(std::string_view token, std::optional<std::uint16_t> port,
                                               const std::vector<std::string>& hosts, bool web, bool awake) = 0;
  virtual ServiceResult<Ticket> get_web_ticket(std::string_view token, const TicketRequest& request) = 0;
  // The due time (seconds since 1970) of a scheduled reset; none when the
  // service reset the account at once.
  virtual ServiceResult<std::optional<std::uint64_t>> request_reset(std::string_view token, const Entry& root) = 0;
  virtual ServiceResult<void> cancel_reset(std::string_view token) = 0;
  virtual ServiceResult<void> sign_out(std::string_view token) = 0;
};

}  // namespace pavrel
