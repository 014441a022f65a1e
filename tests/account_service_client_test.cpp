// The account service client against the fake service over real HTTPS on
// loopback: every operation's request as the service gets it, the mapping
// of replies to errors, the limits, and the certificate checks.

#include "pavrel/core/account/service/account_service_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/core/account/service/registration_proof.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/fake_service_suite.hpp"
#include "pavrel/testing/identity.hpp"
#include "pavrel/testing/service_error_text.hpp"

namespace pavrel::account_service_client_test {
namespace {

using testing::describe;
using testing::Fault;
using testing::FakeAccountService;
using Refused = ServiceError::Refused;

Key32 filled(std::uint8_t value) {
  Key32 key{};
  key.fill(value);
  return key;
}

std::string b64(std::span<const std::uint8_t> bytes) { return service_base64(bytes); }

// An entry's JSON with its members in byte order of their names.
std::string sorted_entry(const Entry& e) {
  const std::string kind = e.kind == Kind::root ? "root" : e.kind == Kind::add ? "add" : "remove";
  return R"({"account":")" + e.account + R"(","at":)" + std::to_string(e.at) + R"(,"kind":")" + kind +
         R"(","name":")" + e.name + R"(","platform":")" + e.platform + R"(","prev":")" + b64(e.prev) +
         R"(","signature":")" + b64(e.signature) + R"(","signer":")" + b64(e.signer) + R"(","subjectNoise":")" +
         b64(e.subjectNoise) + R"(","subjectSign":")" + b64(e.subjectSign) + R"("})";
}

// The whole-call time-out of the clients whose calls must get through: far
// beyond what a loaded machine takes for a 10 MiB reply under the
// sanitizers (5 s was not). The test of the time-out gives its own.
constexpr std::chrono::milliseconds kPatient = std::chrono::minutes(2);

class AccountServiceClientTest : public testing::FakeServiceSuite {
 protected:

  static std::shared_ptr<AccountServiceClient> client(std::chrono::milliseconds timeout = kPatient) {
    return AccountServiceClient::create(fake_->base_url(),
                                        {timeout, testing::loopback_certificate().certificate_pem});
  }

  // The one request the last call made, checked header by header; the
  // token is compared without ever being printed.
  static void expect_request(const char* step, std::string_view method, std::string_view target,
                             const std::string* token, const std::optional<std::string>& body) {
    SCOPED_TRACE(step);
    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests.front();
    EXPECT_EQ(r.method, method);
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header_count("accept"), 1u);
    EXPECT_EQ(r.header_count("expect"), 0u);
    if (token != nullptr) {
      EXPECT_TRUE(r.header("authorization") == "Bearer " + *token) << "the session token was not sent as it is";
    } else {
      EXPECT_EQ(r.header_count("authorization"), 0u);
    }
    if (body) {
      EXPECT_EQ(r.header("content-type"), "application/json");
      EXPECT_EQ(r.body, *body);
    } else {
      EXPECT_EQ(r.header_count("content-type"), 0u);
      EXPECT_EQ(r.body, "");
    }
    fake_->clear_requests();
  }

  static std::string sign_in(AccountServiceClient& c, const std::string& email) {
    EXPECT_TRUE(c.send_code(email));
    const auto code = fake_->code_for(email);
    auto token = c.sign_in(email, code.value_or(""));
    EXPECT_TRUE(token.has_value());
    fake_->clear_requests();
    return token.value_or("");
  }

};


TEST_F(AccountServiceClientTest, EveryOperationSendsExactlyItsRequest) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const auto c = client();
  const std::string email = "ops@example.test";
  const auto a = testing::identity(1);
  const auto b = testing::identity(2);
  const Member member_a = Member::from_identity(a, "alpha", "windows");
  const Member member_b = Member::from_identity(b, "bravo", "windows");

  ASSERT_TRUE(c->send_code(email));
  expect_request("send_code", "POST", "/api/auth/email-otp/send-verification-otp", nullptr,
                 R"({"email":"ops@example.test","type":"sign-in"})");
  const std::string code = fake_->code_for(email).value_or("");
  auto signed_in = c->sign_in(email, code);
  ASSERT_TRUE(signed_in);
  const std::string token = *signed_in;
  expect_request("sign_in", "POST", "/api/auth/sign-in/email-otp", nullptr,
                 R"({"email":"ops@example.test","otp":")" + code + R"("})");
  EXPECT_EQ(c->sign_in(email, code).error(), ServiceError(Refused{400, "OTP_EXPIRED",
                                                                  "That code has run out. Ask for a new one."}));
  fake_->clear_requests();

  ASSERT_TRUE(c->register_device(token, a, "alpha", "windows"));
  expect_request("register_device", "POST", "/api/v1/device", &token,
                 R"({"name":"alpha","noise":")" + b64(a.noise_public_key()) + R"(","platform":"windows","proof":")" +
                     b64(registration_proof(a, token)) + R"(","sign":")" + b64(a.sign_key()) + R"("})");

  auto account = c->get_account(token);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->email, email);
  EXPECT_FALSE(account->marketing);
  expect_request("get_account", "GET", "/api/v1/account", &token, std::nullopt);

  ASSERT_TRUE(c->set_marketing(token, true));
  expect_request("set_marketing", "PATCH", "/api/v1/account", &token, R"({"marketing":true})");
  EXPECT_EQ(fake_->marketing_of(email), true);

  const Entry root = Entry::sign(Kind::root, Hash32{}, account->accountId, member_a, 100, a);
  auto head = c->post_log_entry(token, root);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, root.hash());
  expect_request("post_log_entry", "POST", "/api/v1/log", &token, R"({"entry":)" + sorted_entry(root) + "}");
  EXPECT_EQ(c->post_log_entry(token, root).error(), ServiceError(ServiceError::Stale{root.hash()}));
  fake_->clear_requests();

  auto updates = c->get_updates(token, std::nullopt);
  ASSERT_TRUE(updates);
  EXPECT_TRUE(updates->log.from_start);
  EXPECT_EQ(updates->log.entries, std::vector<Entry>{root});
  expect_request("get_updates", "GET", "/api/v1/updates", &token, std::nullopt);
  updates = c->get_updates(token, root.hash());
  ASSERT_TRUE(updates);
  EXPECT_FALSE(updates->log.from_start);
  EXPECT_TRUE(updates->log.entries.empty());
  expect_request("get_updates after", "GET", "/api/v1/updates?after=" + key_text(root.hash()), &token, std::nullopt);
  updates = c->get_updates(token, Hash32{});
  ASSERT_TRUE(updates);
  EXPECT_TRUE(updates->log.from_start) << "an unknown head starts from the root";
  expect_request("get_updates unknown", "GET", "/api/v1/updates?after=" + std::string(43, 'A'), &token, std::nullopt);

  // A second computer asks to join; the first answers.
  const std::string token_b = sign_in(*c, email);
  ASSERT_TRUE(c->register_device(token_b, b, "bravo", "windows"));
  fake_->clear_requests();
  auto join = c->create_join(token_b);
  ASSERT_TRUE(join);
  EXPECT_EQ(join->newcomer, member_b);
  EXPECT_EQ(join->state, JoinState::open);
  EXPECT_EQ(join->expires, fake_->now() + 600);
  expect_request("create_join", "POST", "/api/v1/joins", &token_b, std::nullopt);
  const std::string joins = "/api/v1/joins/" + join->id;

  ASSERT_TRUE(c->commit_join(token, join->id, filled(0x11)));
  expect_request("commit_join", "POST", joins + "/commit", &token, R"({"commitment":")" + b64(filled(0x11)) + R"("})");
  ASSERT_TRUE(c->send_join_nonce(token_b, join->id, a.sign_key(), filled(0x22)));
  expect_request("send_join_nonce", "POST", joins + "/nonce", &token_b,
                 R"({"nonce":")" + b64(filled(0x22)) + R"(","responder":")" + b64(a.sign_key()) + R"("})");
  ASSERT_TRUE(c->reveal_join_nonce(token, join->id, filled(0x33)));
  expect_request("reveal_join_nonce", "POST", joins + "/reveal", &token, R"({"nonce":")" + b64(filled(0x33)) + R"("})");
  updates = c->get_updates(token, root.hash());
  ASSERT_TRUE(updates);
  ASSERT_EQ(updates->joins.size(), 1u);
  EXPECT_EQ(updates->joins[0].replies, (std::vector<Reply>{Reply{member_a, filled(0x11), filled(0x22), filled(0x33)}}));
  fake_->clear_requests();

  ASSERT_TRUE(c->report_addresses(token, std::nullopt, {}, false, false));
  expect_request("report_addresses", "PUT", "/api/v1/addresses", &token,
                 R"({"awake":false,"host":[],"port":null,"web":false})");
  ASSERT_TRUE(c->report_addresses(token, 5000, {"10.0.0.2", "fd00::1"}, true, true));
  expect_request("report_addresses", "PUT", "/api/v1/addresses", &token,
                 R"({"awake":true,"host":["10.0.0.2","fd00::1"],"port":5000,"web":true})");
  auto computers = c->list_computers(token);
  ASSERT_TRUE(computers);
  EXPECT_EQ(*computers, (std::vector<Seen>{Seen{a.sign_key(), fake_->now(),
                                                {Address{"10.0.0.2", 5000}, Address{"fd00::1", 5000}}}}));
  expect_request("list_computers", "GET", "/api/v1/computers", &token, std::nullopt);

  auto ticket = c->get_web_ticket(token, TicketRequest{});
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->relay, "wss://relay.test/host");
  EXPECT_FALSE(ticket->ticket.empty());
  expect_request("get_web_ticket", "POST", "/api/v1/web/tickets", &token, R"({"end":"host"})");

  ASSERT_TRUE(c->refuse_join(token_b, join->id));
  expect_request("refuse_join", "POST", joins + "/refuse", &token_b, std::nullopt);

  // Alone on the account, a reset happens at once.
  const Entry new_root = Entry::sign(Kind::root, Hash32{}, account->accountId, member_a, 500, a);
  auto reset = c->request_reset(token, new_root);
  ASSERT_TRUE(reset);
  EXPECT_FALSE(reset->has_value());
  expect_request("request_reset", "POST", "/api/v1/reset", &token, R"({"root":)" + sorted_entry(new_root) + "}");
  EXPECT_EQ(fake_->log_of(email).entries(), std::vector<Entry>{new_root});

  // With another member it is scheduled, shown to both, and can be cancelled.
  const Entry add_b = Entry::sign(Kind::add, new_root.hash(), account->accountId, member_b, 600, a);
  ASSERT_TRUE(c->post_log_entry(token, add_b));
  fake_->clear_requests();
  reset = c->request_reset(token, new_root);
  ASSERT_TRUE(reset);
  EXPECT_EQ(*reset, fake_->now() + 86'400);
  for (const auto* t : {&token, &token_b}) {
    auto seen = c->get_updates(*t, std::nullopt);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(seen->reset);
    EXPECT_EQ(seen->reset->due, **reset);
    EXPECT_EQ(seen->reset->requestedBy, (Requester{"alpha", "windows"}));
  }
  fake_->clear_requests();
  ASSERT_TRUE(c->cancel_reset(token));
  expect_request("cancel_reset", "DELETE", "/api/v1/reset", &token, std::nullopt);
  EXPECT_FALSE(c->get_updates(token, std::nullopt)->reset);
  fake_->clear_requests();

  ASSERT_TRUE(c->sign_out(token));
  expect_request("sign_out", "POST", "/api/auth/sign-out", &token, "{}");
  EXPECT_EQ(c->get_account(token).error(), ServiceError::signed_out());
  EXPECT_EQ(c->get_account("unknown-token").error(), ServiceError::signed_out());

  // Nothing the run printed, the fake's output included, holds a token or
  // a code.
  const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  for (const auto& secret : fake_->tokens()) EXPECT_EQ(out.find(secret), std::string::npos) << "a token was printed";
  for (const auto& secret : fake_->codes()) EXPECT_EQ(out.find(secret), std::string::npos) << "a code was printed";
}

TEST_F(AccountServiceClientTest, RepliesBecomeErrors) {
  const auto c = client();
  const std::string head = b64(filled(7));
  struct Case {
    const char* name;
    Fault fault;
    ServiceError want;
  };
  const std::vector<Case> cases = {
      {"302 is not followed", Fault::reply(302, "", {{"Location", fake_->base_url() + "/api/v1/elsewhere"}}),
       Refused{302, "", ""}},
      {"401 with a problem", Fault::reply(401, R"({"code":"INVALID_OTP","message":"no"})"), ServiceError::signed_out()},
      {"401 with a body that is not UTF-8", Fault::reply(401, "\xFF\xFE"), ServiceError::unreachable()},
      {"499", Fault::reply(499, R"({"message":"Client closed."})"), Refused{499, "", "Client closed."}},
      {"500", Fault::reply(500, R"({"message":"x"})"), ServiceError::unreachable()},
      {"503", Fault::reply(503, ""), ServiceError::unreachable()},
      {"599", Fault::reply(599, ""), ServiceError::unreachable()},
      {"stale with a head", Fault::reply(409, R"({"code":"stale","head":")" + head + R"("})"),
       ServiceError(ServiceError::Stale{filled(7)})},
      {"stale without a head", Fault::reply(409, R"({"code":"stale","message":"moved"})"), Refused{409, "stale", "moved"}},
      {"stale with a 31-byte head", Fault::reply(409, R"({"code":"stale","head":")" + std::string(40, 'B') + R"(BQ==","message":"m"})"),
       Refused{409, "", ""}},
      {"expired via error", Fault::reply(400, R"({"error":"OTP_EXPIRED","message":"theirs"})"),
       Refused{400, "OTP_EXPIRED", "That code has run out. Ask for a new one."}},
      {"too many via code", Fault::reply(429, R"({"code":"TOO_MANY_ATTEMPTS","message":"theirs"})"),
       Refused{429, "TOO_MANY_ATTEMPTS", "That code was tried too many times. Ask for a new one."}},
      {"invalid via error", Fault::reply(400, R"({"code":null,"error":"INVALID_OTP"})"),
       Refused{400, "INVALID_OTP", "That code didn't work. Check it, or ask for a new one."}},
      {"null message", Fault::reply(400, R"({"code":"x","message":null})"), Refused{400, "", ""}},
      {"not JSON", Fault::reply(400, "<html></html>"), Refused{400, "", ""}},
      {"an error body that is not UTF-8", Fault::reply(400, "{\"message\":\"\xC0\xAF\"}"), ServiceError::unreachable()},
  };
  for (const auto& c_ : cases) {
    fake_->clear_requests();
    fake_->script("POST", "/api/auth/email-otp/send-verification-otp", c_.fault);
    const auto result = c->send_code("faults@example.test");
    ASSERT_FALSE(result.has_value()) << c_.name;
    EXPECT_EQ(describe(result.error()), describe(c_.want)) << c_.name;
    EXPECT_EQ(fake_->requests().size(), 1u) << c_.name << ": only the one request reaches the service";
  }
  EXPECT_EQ(ServiceError(Refused{302, "", ""}).text(), "The account service refused that (302).");
}

TEST_F(AccountServiceClientTest, SuccessBodiesAreReadOnlyWhereAResultIsExpected) {
  const auto c = client();
  const std::string token = sign_in(*c, "bodies@example.test");
  ASSERT_TRUE(c->register_device(token, testing::identity(3), "charlie", "windows"));
  const auto script = [](const char* method, const char* path, Fault fault) {
    fake_->script(method, path, std::move(fault));
  };
  // 204 without a body: fine where nothing is read, Unreachable where a
  // record is.
  script("GET", "/api/v1/account", Fault::reply(204, ""));
  EXPECT_EQ(c->get_account(token).error(), ServiceError::unreachable());
  script("PATCH", "/api/v1/account", Fault::reply(204, ""));
  EXPECT_TRUE(c->set_marketing(token, false));
  script("GET", "/api/v1/account", Fault::reply(200, R"({"email":"e","accountId":"a","marketing":false} x)"));
  EXPECT_EQ(c->get_account(token).error(), ServiceError::unreachable());
  script("GET", "/api/v1/computers", Fault::reply(200, R"([{"sign":")" + b64(filled(1)) + R"(","reach":null}])"));
  EXPECT_EQ(c->list_computers(token).error(), ServiceError::unreachable());
  script("GET", "/api/v1/updates", Fault::reply(200, R"({"log":{"from":"Start","entries":[]},"joins":[]})"));
  EXPECT_EQ(c->get_updates(token, std::nullopt).error(), ServiceError::unreachable());
  script("POST", "/api/v1/log", Fault::reply(200, R"({"head":")" + b64(filled(1)).substr(0, 43) + R"("})"));
  EXPECT_EQ(c->post_log_entry(token, Entry{}).error(), ServiceError::unreachable());

  // A reset's body is read only under 202.
  script("POST", "/api/v1/reset", Fault::reply(200, R"({"due":5})"));
  EXPECT_EQ(c->request_reset(token, Entry{}).value(), std::nullopt);
  script("POST", "/api/v1/reset", Fault::reply(202, ""));
  EXPECT_EQ(c->request_reset(token, Entry{}).error(), ServiceError::unreachable());
  script("POST", "/api/v1/reset", Fault::reply(202, R"({"due":18446744073709551615})"));
  EXPECT_EQ(c->request_reset(token, Entry{}).value(), std::optional<std::uint64_t>(18446744073709551615ULL));

  // Sign-in takes its token from the first usable set-auth-token header.
  const auto sign_in_with = [&](testing::HeaderList headers) {
    script("POST", "/api/auth/sign-in/email-otp", Fault::reply(200, "{}", std::move(headers)));
    return c->sign_in("x@example.test", "123456");
  };
  EXPECT_EQ(sign_in_with({}).error(), ServiceError::unreachable());
  EXPECT_TRUE(sign_in_with({{"Set-Auth-Token", "tok\ten"}}).value() == "tok\ten");
  EXPECT_TRUE(sign_in_with({{"set-auth-token", "first"}, {"SET-AUTH-TOKEN", "second"}}).value() == "first");
  EXPECT_EQ(sign_in_with({{"set-auth-token", "caf\xC3\xA9"}}).error(), ServiceError::unreachable());
  // Only the final reply's headers count, not an interim one's.
  const auto sign_in_raw = [&](const std::string& bytes) {
    script("POST", "/api/auth/sign-in/email-otp", Fault::raw(bytes));
    return c->sign_in("x@example.test", "123456");
  };
  const std::string interim = "HTTP/1.1 100 Continue\r\nSet-Auth-Token: early\r\n\r\n";
  EXPECT_EQ(sign_in_raw(interim + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}").error(),
            ServiceError::unreachable());
  EXPECT_TRUE(sign_in_raw(interim + "HTTP/1.1 200 OK\r\nSet-Auth-Token:  late \r\nContent-Length: 2\r\n\r\n{}").value() ==
              "late");
  // A body cut short of its announced length is a broken exchange.
  EXPECT_EQ(sign_in_raw("HTTP/1.1 200 OK\r\nSet-Auth-Token: t\r\nContent-Length: 10\r\n\r\n{}").error(),
            ServiceError::unreachable());
}

TEST_F(AccountServiceClientTest, NothingIsSentForABadJoinIdOrToken) {
  const auto c = client();
  const ServiceError malformed = Refused{400, "malformed", "That isn't a join request."};
  for (const std::string& id : std::vector<std::string>{"", "a/b", "../account", "a b", "a.b", "\xC3\xA9"}) {
    EXPECT_EQ(c->commit_join("t", id, Key32{}).error(), malformed);
    EXPECT_EQ(c->send_join_nonce("t", id, Key32{}, Key32{}).error(), malformed);
    EXPECT_EQ(c->reveal_join_nonce("t", id, Key32{}).error(), malformed);
    EXPECT_EQ(c->refuse_join("t", id).error(), malformed);
  }
  for (const std::string& token : std::vector<std::string>{"a\r\nX-Evil: 1", "a\x7f", "a\nb", std::string("a\0b", 3)}) {
    EXPECT_EQ(c->get_account(token).error(), ServiceError::unreachable());
    EXPECT_EQ(c->sign_out(token).error(), ServiceError::unreachable());
  }
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(AccountServiceClientTest, TheWholeCallIsTimed) {
  const auto c = client(std::chrono::milliseconds(400));
  fake_->script("POST", "/api/auth/email-otp/send-verification-otp", Fault::hold());
  EXPECT_EQ(c->send_code("held@example.test").error(), ServiceError::unreachable());
  fake_->release_held();
  fake_->script("POST", "/api/auth/email-otp/send-verification-otp", Fault::trickle(1000));
  EXPECT_EQ(c->send_code("trickle@example.test").error(), ServiceError::unreachable());
}

TEST_F(AccountServiceClientTest, BodiesAreLimitedTo10MiB) {
  const auto c = client();
  const std::string path = "/api/auth/email-otp/send-verification-otp";
  const std::string limit(kServiceReplyLimit, ' ');
  fake_->script("POST", path, Fault::reply(200, limit));
  EXPECT_TRUE(c->send_code("big@example.test"));
  fake_->script("POST", path, Fault::reply(200, limit + " "));
  EXPECT_EQ(c->send_code("big@example.test").error(), ServiceError::unreachable());
  fake_->script("POST", path, Fault::reply(400, limit));
  EXPECT_EQ(c->send_code("big@example.test").error(), ServiceError(Refused{400, "", ""}));
  fake_->script("POST", path, Fault::reply(400, limit + " "));
  EXPECT_EQ(c->send_code("big@example.test").error(), ServiceError::unreachable());
}

TEST_F(AccountServiceClientTest, TrailingSlashesOfTheBaseUrlAreDropped) {
  const auto c = AccountServiceClient::create(fake_->base_url() + "///",
                                              {kPatient, testing::loopback_certificate().certificate_pem});
  ASSERT_TRUE(c->send_code("slash@example.test"));
  ASSERT_EQ(fake_->requests().size(), 1u);
  EXPECT_EQ(fake_->requests()[0].target, "/api/auth/email-otp/send-verification-otp");
}

TEST_F(AccountServiceClientTest, OnlyATrustedCertificateForTheRightNameIsAccepted) {
  // Not trusting the fake's certificate.
  const auto untrusted = AccountServiceClient::create(fake_->base_url(), {kPatient, {}});
  EXPECT_EQ(untrusted->send_code("tls@example.test").error(), ServiceError::unreachable());
  // Trusting a certificate that names another host.
  FakeAccountService::Options options;
  options.certificate = testing::make_test_certificate({"other.invalid"}, {});
  FakeAccountService elsewhere(options);
  const auto wrong_name =
      AccountServiceClient::create(elsewhere.base_url(), {kPatient, options.certificate.certificate_pem});
  EXPECT_EQ(wrong_name->send_code("tls@example.test").error(), ServiceError::unreachable());
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AccountServiceClientTest, PlainHttpReachesOnlyALoopbackService) {
  FakeAccountService::Options options;
  options.plain_http = true;
  FakeAccountService plain(options);
  const std::string port = std::to_string(plain.port());
  for (const std::string& base : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    EXPECT_TRUE(AccountServiceClient::create(base)->send_code("plain@example.test")) << base;
  }
  EXPECT_EQ(plain.requests().size(), 2u);
  // The same service under a name that is not loopback is never asked,
  // wherever the name would lead.
  EXPECT_EQ(AccountServiceClient::create("http://127.0.0.1.nip.io:" + port)->send_code("plain@example.test").error(),
            ServiceError::unreachable());
  EXPECT_EQ(plain.requests().size(), 2u);
  // An https client does not speak plain HTTP to it either.
  const auto tls = AccountServiceClient::create("https://127.0.0.1:" + port,
                                                {kPatient, testing::loopback_certificate().certificate_pem});
  EXPECT_EQ(tls->send_code("plain@example.test").error(), ServiceError::unreachable());
}

TEST_F(AccountServiceClientTest, CallsRunAtOnceFromManyThreads) {
  const auto c = client();
  const std::string token = sign_in(*c, "threads@example.test");
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 3; ++k) {
        if (auto account = c->get_account(token); account && account->email == "threads@example.test") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 24);
}

TEST_F(AccountServiceClientTest, AHeldReplyArrivesWhenReleased) {
  const auto c = client(std::chrono::seconds(20));
  fake_->script("POST", "/api/auth/email-otp/send-verification-otp", Fault::hold());
  ServiceResult<void> result = std::unexpected(ServiceError::signed_out());
  std::thread call([&] { result = c->send_code("released@example.test"); });
  ASSERT_TRUE(fake_->wait_for_requests(1));
  fake_->release_held();
  call.join();
  EXPECT_TRUE(result.has_value());
}

// The fake's own state, through the client: what later account tests lean on.
TEST_F(AccountServiceClientTest, TheFakeKeepsSessionsJoinsAndResets) {
  const auto c = client();
  const std::string email = "state@example.test";
  const auto a = testing::identity(5);
  const auto b = testing::identity(6);
  const std::string token = sign_in(*c, email);

  // Without a token, or before a device is registered, nothing is answered.
  EXPECT_EQ(c->request("GET", "/api/v1/account", std::nullopt, nullptr).error(), ServiceError::signed_out());
  EXPECT_EQ(describe(c->list_computers(token).error()), describe(Refused{403, "no-device", "Register this computer first."}));
  // A proof made for another session does not register.
  const auto other_proof = nlohmann::json{{"name", "alpha"},
                                          {"noise", b64(a.noise_public_key())},
                                          {"platform", "windows"},
                                          {"proof", b64(registration_proof(a, "another token"))},
                                          {"sign", b64(a.sign_key())}};
  const auto refused = c->request("POST", "/api/v1/device", token, &other_proof);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get_if<Refused>()->code, "bad-proof");
  ASSERT_TRUE(c->register_device(token, a, "alpha", "windows"));
  const auto account = c->get_account(token).value();
  const Entry root = Entry::sign(Kind::root, Hash32{}, account.accountId, Member::from_identity(a, "alpha", "windows"),
                                 1, a);
  ASSERT_TRUE(c->post_log_entry(token, root));

  // A join lapses on the fake's clock.
  const std::string token_b = sign_in(*c, email);
  ASSERT_TRUE(c->register_device(token_b, b, "bravo", "windows"));
  auto join = c->create_join(token_b).value();
  fake_->advance(600);
  auto seen = c->get_updates(token_b, root.hash()).value();
  ASSERT_EQ(seen.joins.size(), 1u);
  EXPECT_EQ(seen.joins[0].state, JoinState::lapsed);
  EXPECT_EQ(c->commit_join(token, join.id, filled(1)).error().get_if<Refused>()->code, "not-open");

  // The tamper hooks change what the next join carries.
  fake_->tamper_newcomer_keys();
  join = c->create_join(token_b).value();
  EXPECT_NE(join.newcomer.noise, b.noise_public_key());
  fake_->tamper_next_commitment();
  ASSERT_TRUE(c->commit_join(token, join.id, filled(1)));
  fake_->tamper_next_nonce();
  ASSERT_TRUE(c->send_join_nonce(token_b, join.id, a.sign_key(), filled(2)));
  seen = c->get_updates(token, root.hash()).value();
  ASSERT_EQ(seen.joins.size(), 1u);
  ASSERT_EQ(seen.joins[0].replies.size(), 1u);
  EXPECT_NE(seen.joins[0].replies[0].commitment, filled(1));
  EXPECT_NE(seen.joins[0].replies[0].newcomerNonce, filled(2));

  // Once the newcomer is on the log the join is joined; a reset then waits
  // for its due time and is carried out when the clock reaches it.
  const Entry add_b = Entry::sign(Kind::add, root.hash(), account.accountId, Member::from_identity(b, "bravo", "windows"),
                                  2, a);
  ASSERT_TRUE(c->post_log_entry(token, add_b));
  seen = c->get_updates(token_b, std::nullopt).value();
  ASSERT_EQ(seen.joins.size(), 2u);
  EXPECT_EQ(seen.joins[1].state, JoinState::joined);
  const Entry new_root = Entry::sign(Kind::root, Hash32{}, account.accountId, Member::from_identity(b, "bravo", "windows"),
                                     3, b);
  const auto due = c->request_reset(token_b, new_root).value();
  ASSERT_TRUE(due);
  EXPECT_EQ(fake_->log_of(email).entries().size(), 2u);
  fake_->advance(*due - fake_->now());
  EXPECT_EQ(fake_->log_of(email).entries(), std::vector<Entry>{new_root});
  EXPECT_FALSE(c->get_updates(token_b, std::nullopt).value().reset);
  EXPECT_EQ(describe(c->cancel_reset(token_b).error()), describe(Refused{404, "no-reset", "No reset is pending."}));
}

}  // namespace
}  // namespace pavrel::account_service_client_test
