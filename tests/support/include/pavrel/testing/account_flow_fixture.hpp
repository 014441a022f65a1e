#pragma once
// What the tests of the account flow against the fake account service share:
// the suite's fake over real HTTPS on loopback, flows on a manual
// clock, signing in through the fake's codes, and the requests the fake saw
// as "METHOD /path". Header only: only the tests that link the fake include
// it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/testing/fake_service_suite.hpp"
#include "pavrel/testing/service_error_text.hpp"

namespace pavrel::testing {

// The service's endpoints as calls() writes them.
inline constexpr const char* kSendCode = "POST /api/auth/email-otp/send-verification-otp";
inline constexpr const char* kSignIn = "POST /api/auth/sign-in/email-otp";
inline constexpr const char* kSignOut = "POST /api/auth/sign-out";
inline constexpr const char* kDevice = "POST /api/v1/device";
inline constexpr const char* kUpdates = "GET /api/v1/updates";
inline constexpr const char* kAccount = "GET /api/v1/account";
inline constexpr const char* kLog = "POST /api/v1/log";
inline constexpr const char* kJoins = "POST /api/v1/joins";
inline constexpr const char* kRefuse = "POST /api/v1/joins/{id}/refuse";
inline constexpr const char* kAddresses = "PUT /api/v1/addresses";
inline constexpr const char* kComputers = "GET /api/v1/computers";
inline constexpr const char* kTickets = "POST /api/v1/web/tickets";
inline constexpr const char* kReset = "POST /api/v1/reset";
inline constexpr const char* kCancelReset = "DELETE /api/v1/reset";

using Calls = std::vector<std::string>;

inline std::string text_of(const ServiceResult<void>& result) {
  return result ? "success" : describe(result.error());
}
inline std::string refusal(const std::string& sentence) { return describe(out_of_order_error(sentence)); }
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
// The stage as the tests' cases name it, in the app status's words.
inline std::string stage_name(const AccountStage& stage) {
  if (stage.is<AccountStage::SignedOut>()) return "signed-out";
  if (stage.is<AccountStage::CodeSent>()) return "code-sent";
  if (stage.is<AccountStage::Waiting>()) return "waiting";
  return "on-account";
}
inline std::string stage_of(AccountFlow& flow) { return stage_name(flow.stage()); }

class AccountFlowFixture : public FakeServiceSuite {
 protected:
  static std::shared_ptr<AccountServiceClient> client() {
    return AccountServiceClient::create(fake_->base_url(),
                                        {std::chrono::seconds(10), loopback_certificate().certificate_pem});
  }

  std::shared_ptr<AccountFlow> make_flow(const std::shared_ptr<SecretStore>& store, const std::string& name = "alpha") {
    auto made = AccountFlow::create(client(), store, name, "windows", clock_);
    EXPECT_TRUE(made.has_value());
    return made.value_or(nullptr);
  }

  static std::string fresh_email() {
    static std::atomic<int> next{0};
    return "user" + std::to_string(++next) + "@example.test";
  }

  // Asks for a code and types it with blanks before, inside and after.
  static ServiceResult<void> sign_in(AccountFlow& flow, const std::string& email) {
    if (auto sent = flow.send_code(email, false); !sent) return sent;
    const std::string code = fake_->code_for(email).value_or("");
    return flow.enter_code(" " + code.substr(0, 3) + " " + code.substr(3) + " ");
  }

  // The requests since the last clear, "METHOD /path", join ids as {id}.
  static Calls calls() {
    Calls out;
    for (const auto& r : fake_->requests()) {
      std::string path = r.target.substr(0, r.target.find('?'));
      if (path.starts_with("/api/v1/joins/")) {
        path = "/api/v1/joins/{id}" + path.substr(path.rfind('/'));
      }
      out.push_back(r.method + " " + path);
    }
    return out;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'800'000'000);
};

}  // namespace pavrel::testing
