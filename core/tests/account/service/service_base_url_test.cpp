#include "pavrel/core/account/service/service_base_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/account/service/registration_proof.hpp"
#include "pavrel/proto/labels.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::service_base_url_test {
namespace {

TEST(ServiceBaseUrl, TakesTheVariableWhenUsable) {
  EXPECT_EQ(service_base_url_from(std::nullopt), kBuiltInServiceUrl);
  EXPECT_EQ(service_base_url_from(""), kBuiltInServiceUrl);
  EXPECT_EQ(service_base_url_from("\xFF\xFE"), kBuiltInServiceUrl);
  EXPECT_EQ(service_base_url_from("https://x.example///"), "https://x.example///");
  EXPECT_EQ(service_base_url_from("http://127.0.0.1:5/\xC3\xA9"), "http://127.0.0.1:5/\xC3\xA9");
}

TEST(ServiceBaseUrl, TrailingSlashesAreRemovedByTheClient) {
  EXPECT_EQ(AccountServiceClient::create("https://x.example/api///")->base_url(), "https://x.example/api");
  EXPECT_EQ(AccountServiceClient::create("https://x.example")->base_url(), "https://x.example");
  EXPECT_EQ(AccountServiceClient::create("///")->base_url(), "");
  EXPECT_EQ(trim_trailing_slashes("a/b/"), "a/b");
}

TEST(ServiceBaseUrl, PlainHttpOnlyToLoopback) {
  struct Case {
    const char* url;
    const char* scheme;
  };
  const std::vector<Case> cases = {
      {"https://account.pavrel.app", "https"},
      {"HTTPS://example.com:8443/base", "https"},
      {"https://10.0.0.1", "https"},
      {"http://127.0.0.1:8080", "http"},
      {"http://127.255.3.4", "http"},
      {"http://localhost:1", "http"},
      {"http://LocalHost", "http"},
      {"http://[::1]:9000/x", "http"},
      {"http://example.com", ""},
      {"http://10.0.0.1", ""},
      {"http://128.0.0.1", ""},
      {"http://127.0.0.1.example.com", ""},
      {"http://localhost.example.com", ""},
      {"http://[::2]", ""},
      {"http://user@example.com#@127.0.0.1", ""},
      {"ftp://127.0.0.1", ""},
      {"file:///etc/passwd", ""},
      {"", ""},
      {"not a url", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_service_scheme(c.url), c.scheme) << c.url;
}

TEST(ServiceBaseUrl, NothingIsSentToAForbiddenBaseUrl) {
  // Port 9 on loopback would refuse at once; example.com is never asked.
  const auto client = AccountServiceClient::create("http://example.com");
  EXPECT_EQ(client->send_code("a@b.c").error(), ServiceError::unreachable());
}

TEST(RegistrationProof, SignsTheLabelAndTheTokenDigest) {
  static_assert(labels::kSessionProof.size() == 23);
  const auto identity = testing::identity(7);
  const auto message = registration_message("token-1");
  EXPECT_EQ(std::string(message.begin(), message.begin() + 23), labels::kSessionProof);
  const auto proof = registration_proof(identity, "token-1");
  EXPECT_TRUE(verify_signature(identity.sign_key(), message, proof));
  EXPECT_FALSE(verify_signature(identity.sign_key(), registration_message("token-2"), proof));
}

}  // namespace
}  // namespace pavrel::service_base_url_test
