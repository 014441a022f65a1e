#pragma once
// The one implementation of AccountService: HTTPS with JSON bodies through
// libcurl, one exchange per operation, nothing retried, nothing logged.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/core/account/service/account_service.hpp"

namespace pavrel {

// The result of one request answered with a success status.
struct ServiceReply {
  std::string body;                          // the whole body, UTF-8
  std::optional<std::string> session_token;  // "set-auth-token", when usable
  std::uint16_t status = 0;                  // 200 to 299
};

// The most a reply body may hold.
inline constexpr std::size_t kServiceReplyLimit = 10'485'760;

// What only tests change: the program always uses the defaults.
struct ServiceClientTestOptions {
  // The whole-call time-out, shorter than the program's 10 seconds.
  std::optional<std::chrono::milliseconds> timeout;
  // A PEM certificate trusted as a root, for a service on loopback. With
  // one, the system's root store is not loaded (on Windows that costs tens
  // of milliseconds per call); the peer and its name are checked as ever.
  std::string trusted_certificate_pem;
};

class AccountServiceClient final : public AccountService {
 public:
  // Every trailing "/" of the base URL is removed; it cannot fail (a base
  // URL that may not be used makes every request Unreachable).
  static std::shared_ptr<AccountServiceClient> create(std::string_view base_url);
  static std::shared_ptr<AccountServiceClient> create(std::string_view base_url,
                                                      ServiceClientTestOptions test_options);

  [[nodiscard]] const std::string& base_url() const { return base_url_; }

  // The one routine through which every operation talks to the service.
  // `body`, when given, is sent as compact JSON with sorted member names.
  ServiceResult<ServiceReply> request(std::string_view method, std::string_view path,
                                      const std::optional<std::string_view>& token,
                                      const nlohmann::json* body) const;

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
  ServiceResult<void> reveal_join_nonce(std::string_view token, std::string_view join_id,
                                        const Key32& nonce) override;
  ServiceResult<void> refuse_join(std::string_view token, std::string_view join_id) override;
  ServiceResult<std::vector<Seen>> list_computers(std::string_view token) override;
  ServiceResult<void> report_addresses(std::string_view token, std::optional<std::uint16_t> port,
                                       const std::vector<std::string>& hosts, bool web, bool awake) override;
  ServiceResult<Ticket> get_web_ticket(std::string_view token, const TicketRequest& request) override;
  ServiceResult<std::optional<std::uint64_t>> request_reset(std::string_view token, const Entry& root) override;
  ServiceResult<void> cancel_reset(std::string_view token) override;
  ServiceResult<void> sign_out(std::string_view token) override;

  AccountServiceClient(std::string base_url, ServiceClientTestOptions options);

 private:
  std::string base_url_;
  std::string scheme_;  // empty: nothing may be sent
  ServiceClientTestOptions options_;
};

// The compact JSON text of a request body: no blanks, members of every
// object in ascending byte order of their names.
std::string request_body_text(const nlohmann::json& body);

}  // namespace pavrel
