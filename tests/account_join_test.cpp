// Joining the account with two or three account flows, each with its own
// store, against one fake account service over HTTPS on loopback: the whole
// code exchange over the computers' ticks, restarts in the middle of it, a
// service that tampers with what the exchange carries, the endings of a
// request and of membership, and the member's rounds and steps.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pavrel/testing/account_flow_fixture.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/flow/join_exchange.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/testing/fake_service_suite.hpp"
#include "pavrel/testing/identity.hpp"
#include "pavrel/testing/service_error_text.hpp"

namespace pavrel::account_join_test {
namespace {

using testing::describe;
using testing::FakeAccountService;

std::string text_of(const ServiceResult<void>& result) { return result ? "success" : describe(result.error()); }
std::string refusal(const std::string& sentence) { return describe(out_of_order_error(sentence)); }

const std::string kInterfering = "This computer wasn't added. If it happens again, something may be interfering.";
const std::string kNothingChanged = "This computer wasn't added. Nothing was changed.";

// The real client, with a seam where a test rewrites what the service
// reported to this one computer, or makes an operation fail.
class SeamService final : public AccountService {
 public:
  explicit SeamService(std::shared_ptr<AccountService> inner) : inner_(std::move(inner)) {}

  std::function<void(Updates&)> on_updates;
  // The next calls of an operation ("commit", "reveal", "nonce", "refuse",
  // "log", "updates") fail with these errors, in order.
  std::map<std::string, std::deque<ServiceError>> failures;
  std::vector<std::string> calls;

  ServiceResult<void> send_code(std::string_view email) override { return inner_->send_code(email); }
  ServiceResult<std::string> sign_in(std::string_view email, std::string_view code) override {
    return inner_->sign_in(email, code);
  }
  ServiceResult<void> register_device(std::string_view token, const DeviceIdentity& identity, std::string_view name,
                                      std::string_view platform) override {
    return inner_->register_device(token, identity, name, platform);
  }
  ServiceResult<AccountInfo> get_account(std::string_view token) override { return inner_->get_account(token); }
  ServiceResult<void> set_marketing(std::string_view token, bool choice) override {
    return inner_->set_marketing(token, choice);
  }
  ServiceResult<Updates> get_updates(std::string_view token, const std::optional<Hash32>& after) override {
    if (auto failed = failure("updates")) return std::unexpected(*failed);
    auto updates = inner_->get_updates(token, after);
    if (updates && on_updates) on_updates(*updates);
    return updates;
  }
  ServiceResult<Hash32> post_log_entry(std::string_view token, const Entry& entry) override {
    if (auto failed = failure("log")) return std::unexpected(*failed);
    return inner_->post_log_entry(token, entry);
  }
  ServiceResult<JoinView> create_join(std::string_view token) override { return inner_->create_join(token); }
  ServiceResult<void> commit_join(std::string_view token, std::string_view id, const Key32& commitment) override {
    if (auto failed = failure("commit")) return std::unexpected(*failed);
    return inner_->commit_join(token, id, commitment);
  }
  ServiceResult<void> send_join_nonce(std::string_view token, std::string_view id, const Key32& responder,
                                      const Key32& nonce) override {
    if (auto failed = failure("nonce")) return std::unexpected(*failed);
    return inner_->send_join_nonce(token, id, responder, nonce);
  }
  ServiceResult<void> reveal_join_nonce(std::string_view token, std::string_view id, const Key32& nonce) override {
    if (auto failed = failure("reveal")) return std::unexpected(*failed);
    return inner_->reveal_join_nonce(token, id, nonce);
  }
  ServiceResult<void> refuse_join(std::string_view token, std::string_view id) override {
    if (auto failed = failure("refuse")) return std::unexpected(*failed);
    return inner_->refuse_join(token, id);
  }
  ServiceResult<std::vector<Seen>> list_computers(std::string_view token) override {
    return inner_->list_computers(token);
  }
  ServiceResult<void> report_addresses(std::string_view token, std::optional<std::uint16_t> port,
                                       const std::vector<std::string>& hosts, bool web, bool awake) override {
    return inner_->report_addresses(token, port, hosts, web, awake);
  }
  ServiceResult<Ticket> get_web_ticket(std::string_view token, const TicketRequest& request) override {
    return inner_->get_web_ticket(token, request);
  }
  ServiceResult<std::optional<std::uint64_t>> request_reset(std::string_view token, const Entry& root) override {
    return inner_->request_reset(token, root);
  }
  ServiceResult<void> cancel_reset(std::string_view token) override { return inner_->cancel_reset(token); }
  ServiceResult<void> sign_out(std::string_view token) override { return inner_->sign_out(token); }

 private:
  std::optional<ServiceError> failure(const std::string& op) {
    calls.push_back(op);
    auto found = failures.find(op);
    if (found == failures.end() || found->second.empty()) return std::nullopt;
    ServiceError error = found->second.front();
    found->second.pop_front();
    return error;
  }
  std::shared_ptr<AccountService> inner_;
};

struct Computer {
  std::string name;
  std::shared_ptr<MemorySecretStore> store;
  std::shared_ptr<SeamService> service;
  std::shared_ptr<AccountFlow> flow;

  [[nodiscard]] const Key32& sign() const { return flow->identity().sign_key(); }
  [[nodiscard]] std::string stage() const { return testing::stage_name(flow->stage()); }
  [[nodiscard]] std::vector<Answer> answers() const {
    const auto stage = flow->stage();
    const auto* waiting = stage.get_if<AccountStage::Waiting>();
    return waiting ? waiting->answers : std::vector<Answer>{};
  }
  [[nodiscard]] std::optional<std::string> note() const {
    const auto stage = flow->stage();
    const auto* out = stage.get_if<AccountStage::SignedOut>();
    return out ? out->note : std::nullopt;
  }
  [[nodiscard]] std::optional<AccountLog> log() const {
    const auto stage = flow->stage();
    const auto* on = stage.get_if<AccountStage::OnAccount>();
    if (!on) return std::nullopt;
    return on->handle->log();
  }
};

class AccountJoinTest : public testing::FakeServiceSuite {
 protected:

  static std::shared_ptr<AccountService> client() {
    return AccountServiceClient::create(fake_->base_url(),
                                        {std::chrono::seconds(10), testing::loopback_certificate().certificate_pem});
  }

  Computer make(std::string name) {
    Computer c{std::move(name), std::make_shared<MemorySecretStore>(), std::make_shared<SeamService>(client()), {}};
    restart(c);
    return c;
  }
  // A new flow on the same store, as after a restart of the program.
  void restart(Computer& c) {
    auto made = AccountFlow::create(c.service, c.store, c.name, "windows", clock_);
    ASSERT_TRUE(made.has_value());
    c.flow = *made;
  }

  static void sign_in(Computer& c, const std::string& email) {
    ASSERT_TRUE(c.flow->send_code(email, false));
    ASSERT_EQ(text_of(c.flow->enter_code(fake_->code_for(email).value_or(""))), "success");
  }

  static std::string fresh_email() {
    static std::atomic<int> next{0};
    return "joiner" + std::to_string(++next) + "@example.test";
  }

  static void tick(Computer& c) { ASSERT_EQ(text_of(c.flow->tick()), "success") << c.name; }

  // The only request a member lists.
  static JoinRequest only_request(Computer& member) {
    const auto requests = member.flow->join_requests();
    EXPECT_EQ(requests.size(), 1u) << member.name;
    return requests.empty() ? JoinRequest{} : requests.front();
  }

  // Founds the account with `a` and asks to join with `b`.
  void found_and_ask(Computer& a, Computer& b, const std::string& email) {
    sign_in(a, email);
    ASSERT_EQ(a.stage(), "on-account");
    sign_in(b, email);
    ASSERT_EQ(b.stage(), "waiting");
  }

  // Commit, nonce, reveal and the newcomer's reading, over four ticks.
  static void run_exchange(Computer& member, Computer& newcomer) {
    tick(member);
    tick(newcomer);
    tick(member);
    tick(newcomer);
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'800'000'000);
};


TEST_F(AccountJoinTest, TheWholeExchangeInEitherOrderPutsTheNewcomerOnTheAccount) {
  for (const bool confirm_first : {true, false}) {
    SCOPED_TRACE(confirm_first ? "confirm first" : "allow first");
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());

    tick(a);  // commits
    JoinRequest request = only_request(a);
    EXPECT_EQ(request.newcomer.sign, b.sign());
    EXPECT_EQ(request.newcomer.name, "bravo");
    EXPECT_EQ(request.code, std::nullopt);
    EXPECT_EQ(text_of(a.flow->allow(request.id)), refusal("Wait for the code to show first."));

    tick(b);  // pins alpha and sends its nonce
    ASSERT_EQ(b.answers().size(), 1u);
    EXPECT_EQ(answer_lines(b.answers()), std::vector<std::string>{"alpha is answering\u2026"});
    EXPECT_EQ(text_of(b.flow->confirm(a.sign())), refusal("That computer hasn't shown a code yet."));

    tick(a);  // records the nonce, reveals, shows the code
    request = only_request(a);
    ASSERT_TRUE(request.code.has_value());
    EXPECT_EQ(request.code->size(), 7u);
    EXPECT_EQ((*request.code)[3], ' ');

    tick(b);  // checks the revealed nonce and shows the same code
    ASSERT_EQ(b.answers().size(), 1u);
    EXPECT_EQ(b.answers()[0].code, request.code);
    EXPECT_EQ(answer_lines(b.answers()),
              std::vector<std::string>{"Check that alpha shows " + *request.code + "."});

    if (confirm_first) {
      ASSERT_EQ(text_of(b.flow->confirm(a.sign())), "success");
      EXPECT_EQ(b.stage(), "waiting");
      ASSERT_EQ(text_of(b.flow->confirm(a.sign())), "success");
      EXPECT_EQ(load_under_way(*b.store).confirmed, std::vector<Key32>{a.sign()}) << "a key is confirmed once";
      ASSERT_EQ(text_of(a.flow->allow(request.id)), "success");
      EXPECT_TRUE(a.flow->join_requests().empty());
      tick(b);
    } else {
      ASSERT_EQ(text_of(a.flow->allow(request.id)), "success");
      EXPECT_TRUE(a.flow->join_requests().empty());
      tick(b);
      EXPECT_EQ(b.stage(), "waiting") << "not adopted before the user confirmed";
      ASSERT_EQ(text_of(b.flow->confirm(a.sign())), "success");
    }
    ASSERT_EQ(b.stage(), "on-account");
    ASSERT_TRUE(a.log() && b.log());
    EXPECT_EQ(b.log()->entries(), a.log()->entries());
    EXPECT_TRUE(a.log()->is_member(b.flow->identity().noise_public_key()));
    EXPECT_EQ(load_under_way(*b.store), UnderWay{}) << "nothing of the join is left under way";
    tick(a);
    EXPECT_TRUE(a.flow->join_requests().empty());
    EXPECT_EQ(load_under_way(*a.store), UnderWay{});
  }
}

TEST_F(AccountJoinTest, WithTwoAnsweringOnlyAnAdditionByAConfirmedResponderIsAdopted) {
  for (const bool charlie_adds : {true, false}) {
    SCOPED_TRACE(charlie_adds ? "the unconfirmed charlie adds" : "the confirmed alpha adds");
    Computer a = make("alpha");
    Computer c = make("charlie");
    Computer b = make("bravo");
    const std::string email = fresh_email();
    found_and_ask(a, c, email);
    run_exchange(a, c);
    ASSERT_EQ(text_of(c.flow->confirm(a.sign())), "success");
    ASSERT_EQ(text_of(a.flow->allow(only_request(a).id)), "success");
    tick(c);
    ASSERT_EQ(c.stage(), "on-account");

    sign_in(b, email);
    tick(a);
    tick(c);
    tick(b);
    tick(a);
    tick(c);
    tick(b);
    const auto answers = b.answers();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].code && answers[1].code);
    EXPECT_EQ(only_request(a).code, answers[0].code);
    EXPECT_EQ(only_request(c).code, answers[1].code);
    const std::map<Key32, Pin> pins = [&] {
      std::map<Key32, Pin> out;
      for (const Pin& pin : load_under_way(*b.store).pins) out.emplace(pin.responder.sign, pin);
      return out;
    }();
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_NE(pins.at(a.sign()).n_n, pins.at(c.sign()).n_n) << "each responder gets its own nonce";

    ASSERT_EQ(text_of(b.flow->confirm(a.sign())), "success");
    Computer& adder = charlie_adds ? c : a;
    ASSERT_EQ(text_of(adder.flow->allow(only_request(adder).id)), "success");
    tick(b);
    if (charlie_adds) {
      EXPECT_EQ(b.stage(), "waiting");
      EXPECT_TRUE(fake_->log_of(email).is_member(b.flow->identity().noise_public_key()));
    } else {
      EXPECT_EQ(b.stage(), "on-account");
    }
  }
}

TEST_F(AccountJoinTest, RestartsInTheMiddleKeepNoncesAndCode) {
  Computer a = make("alpha");
  Computer b = make("bravo");
  found_and_ask(a, b, fresh_email());
  tick(a);
  restart(a);
  tick(b);
  restart(b);
  EXPECT_TRUE(b.answers().empty()) << "answers are rebuilt by a round";
  tick(a);
  const auto code = only_request(a).code;
  ASSERT_TRUE(code.has_value());
  restart(a);
  EXPECT_TRUE(a.flow->join_requests().empty()) << "the list starts empty after a restart";
  tick(a);
  EXPECT_EQ(only_request(a).code, code) << "the same nonces after a restart";
  restart(b);
  // "confirm" before any round: the round runs first and shows the code.
  ASSERT_EQ(text_of(b.flow->confirm(a.sign())), "success");
  ASSERT_EQ(b.answers().size(), 1u);
  EXPECT_EQ(b.answers()[0].code, code);
  restart(b);
  ASSERT_EQ(text_of(a.flow->allow(only_request(a).id)), "success");
  tick(b);
  EXPECT_EQ(b.stage(), "on-account");
}

TEST_F(AccountJoinTest, AServiceThatTampersIsCaught) {
  enum class Ending { newcomer_out, member_refuses, stuck };
  struct Case {
    const char* what;
    std::function<void(Computer& a, Computer& b)> attack;  // after the commit round of alpha
    Ending ending;
  };
  const std::vector<Case> cases = {
      {"another newcomer nonce shown to the member", [](Computer&, Computer&) { fake_->tamper_next_nonce(); },
       Ending::newcomer_out},
      {"a revealed nonce that misses the commitment",
       [](Computer& a, Computer& b) {
         EXPECT_EQ(text_of(b.flow->tick()), "success");
         fake_->tamper_next_nonce();
         EXPECT_EQ(text_of(a.flow->tick()), "success");
       },
       Ending::newcomer_out},
      {"the commitment changed between rounds",
       [](Computer&, Computer& b) {
         EXPECT_EQ(text_of(b.flow->tick()), "success");
         b.service->on_updates = [](Updates& updates) {
           for (auto& join : updates.joins) {
             for (auto& reply : join.replies) reply.commitment[0] ^= 1;
           }
         };
       },
       Ending::newcomer_out},
      {"the responder's keys changed between rounds",
       [](Computer&, Computer& b) {
         EXPECT_EQ(text_of(b.flow->tick()), "success");
         b.service->on_updates = [](Updates& updates) {
           for (auto& join : updates.joins) {
             for (auto& reply : join.replies) reply.responder.noise[0] ^= 1;
           }
         };
       },
       Ending::newcomer_out},
      {"the newcomer's keys changed in the member's view",
       [](Computer& a, Computer&) {
         a.service->on_updates = [](Updates& updates) {
           for (auto& join : updates.joins) join.newcomer.noise[0] ^= 1;
         };
       },
       Ending::member_refuses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());
    tick(a);
    c.attack(a, b);
    for (int round = 0; round < 3; ++round) {
      tick(a);
      if (b.stage() == "waiting") tick(b);
    }
    if (c.ending == Ending::newcomer_out) {
      EXPECT_EQ(b.stage(), "signed-out");
      EXPECT_EQ(b.note(), kInterfering);
      EXPECT_EQ(load_session_token(*b.store), std::nullopt);
      EXPECT_TRUE(std::find(b.service->calls.begin(), b.service->calls.end(), "refuse") != b.service->calls.end());
    } else {
      EXPECT_TRUE(a.flow->join_requests().empty());
      EXPECT_TRUE(load_under_way(*a.store).answering.empty());
      EXPECT_EQ(b.stage(), "signed-out") << "the refused request ends the newcomer's wait";
      EXPECT_EQ(b.note(), kNothingChanged);
    }
    EXPECT_EQ(a.stage(), "on-account");
    ASSERT_TRUE(a.log());
    EXPECT_EQ(a.log()->entries().size(), 1u) << "nobody was added";
  }
}

TEST_F(AccountJoinTest, AServiceInTheMiddleWithNoncesOfItsOwnShowsTwoDifferentCodes) {
  Computer a = make("alpha");
  Computer b = make("bravo");
  found_and_ask(a, b, fresh_email());
  tick(a);
  // The member is shown another nonce than the newcomer sent; the newcomer
  // is shown its own nonce back, so no check of its own can fail.
  fake_->tamper_next_nonce();
  tick(b);
  const Key32 sent = load_under_way(*b.store).pins.at(0).n_n;
  b.service->on_updates = [sent](Updates& updates) {
    for (auto& join : updates.joins) {
      for (auto& reply : join.replies) {
        if (reply.newcomerNonce) reply.newcomerNonce = sent;
      }
    }
  };
  tick(a);
  tick(b);
  ASSERT_EQ(b.answers().size(), 1u);
  const auto newcomer_code = b.answers()[0].code;
  const auto member_code = only_request(a).code;
  ASSERT_TRUE(newcomer_code && member_code);
  EXPECT_NE(*newcomer_code, *member_code) << "the user's comparison is what catches it";
}

TEST_F(AccountJoinTest, TheNewcomersRequestEnds) {
  struct Case {
    const char* what;
    std::function<void(Computer& a, Computer& b)> end;
    bool member_drops;  // the request is no longer open at the service
  };
  const std::vector<Case> cases = {
      {"refused by a member",
       [](Computer& a, Computer&) { EXPECT_EQ(text_of(a.flow->refuse(only_request(a).id)), "success"); },
       true},
      {"lapsed", [](Computer&, Computer&) { fake_->advance(601); }, true},
      {"gone",
       [](Computer&, Computer& b) { b.service->on_updates = [](Updates& updates) { updates.joins.clear(); }; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());
    run_exchange(a, b);
    c.end(a, b);
    tick(b);
    EXPECT_EQ(b.stage(), "signed-out");
    EXPECT_EQ(b.note(), kNothingChanged);
    EXPECT_EQ(load_under_way(*b.store), UnderWay{});
    tick(a);
    EXPECT_EQ(a.flow->join_requests().empty(), c.member_drops);
    EXPECT_EQ(load_under_way(*a.store).answering.empty(), c.member_drops);
  }
}

TEST_F(AccountJoinTest, ALapsedRequestKeepsWaitingWhileThisComputersOwnResetIsPending) {
  Computer a = make("alpha");
  Computer b = make("bravo");
  found_and_ask(a, b, fresh_email());
  run_exchange(a, b);
  UnderWay record = load_under_way(*b.store);
  record.reset_asked = true;
  ASSERT_TRUE(save_under_way(record, *b.store));
  restart(b);
  b.service->on_updates = [](Updates& updates) { updates.reset = ResetView{1'900'000'000, {"bravo", "windows"}}; };
  fake_->advance(601);
  tick(b);
  EXPECT_EQ(b.stage(), "waiting");
  EXPECT_TRUE(b.answers().empty());
  EXPECT_EQ(b.flow->pending_reset(), (PendingReset{{"bravo", "windows"}, 1'900'000'000}));
  // Once no reset is pending any more, the lapsed request ends the wait.
  b.service->on_updates = nullptr;
  tick(b);
  EXPECT_EQ(b.stage(), "signed-out");
  EXPECT_EQ(b.note(), kNothingChanged);
}

TEST_F(AccountJoinTest, AMembersRoundEndsMembershipWhenTheLogSaysSo) {
  struct Case {
    const char* what;
    bool other_root;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"a log page from another root", true,
       "Your account was started again from another computer. Sign in to add this one."},
      {"a log page that removes this computer", false,
       "This computer was removed from your account. Sign in to add it again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());
    run_exchange(a, b);
    ASSERT_EQ(text_of(b.flow->confirm(a.sign())), "success");
    ASSERT_EQ(text_of(a.flow->allow(only_request(a).id)), "success");
    tick(b);
    ASSERT_EQ(b.stage(), "on-account");
    ASSERT_TRUE(load_device_log(*a.store).has_value());
    if (c.other_root) {
      const AccountLog other = AccountLog::new_root("acct-other", testing::identity(77), "zulu", "linux", 5);
      a.service->on_updates = [other](Updates& updates) {
        updates.log.entries = other.entries();
        updates.log.from_start = true;
      };
    } else {
      // bravo removes alpha.
      auto handle = b.flow->account_handle();
      ASSERT_TRUE(handle.has_value());
      ASSERT_EQ(text_of(b.flow->post_removal(**handle, load_session_token(*b.store).value_or(""), a.sign())),
                "success");
    }
    tick(a);
    EXPECT_EQ(a.stage(), "signed-out");
    EXPECT_EQ(a.note(), c.note);
    EXPECT_FALSE(load_device_log(*a.store).has_value());
    EXPECT_EQ(load_session_token(*a.store), std::nullopt);
  }
}

TEST_F(AccountJoinTest, AnsweringOverRounds) {
  // The member's calls in each round, after a request and a step.
  Computer a = make("alpha");
  Computer b = make("bravo");
  found_and_ask(a, b, fresh_email());

  // A request first seen: exactly one commit, listed without a code.
  a.service->calls.clear();
  tick(a);
  EXPECT_EQ(a.service->calls, (std::vector<std::string>{"updates", "commit"}));
  EXPECT_EQ(only_request(a).code, std::nullopt);
  a.service->calls.clear();
  tick(a);
  EXPECT_EQ(a.service->calls, std::vector<std::string>{"updates"}) << "no second commit";

  // The newcomer's nonce brings the reveal and the code in the same round.
  tick(b);
  a.service->calls.clear();
  tick(a);
  EXPECT_EQ(a.service->calls, (std::vector<std::string>{"updates", "reveal"}));
  const auto request = only_request(a);
  ASSERT_TRUE(request.code.has_value());
  a.service->calls.clear();
  tick(a);
  EXPECT_EQ(a.service->calls, std::vector<std::string>{"updates"}) << "revealed once";

  // An allow that fails Unreachable keeps the allowed flag; a later round adds.
  a.service->failures["log"] = {ServiceError::unreachable()};
  EXPECT_EQ(text_of(a.flow->allow(request.id)), describe(ServiceError::unreachable()));
  EXPECT_EQ(only_request(a).id, request.id) << "the request stays listed";
  ASSERT_EQ(load_under_way(*a.store).answering.size(), 1u);
  EXPECT_TRUE(load_under_way(*a.store).answering[0].second.allowed);
  a.service->failures["log"] = {ServiceError::unreachable()};
  EXPECT_EQ(text_of(a.flow->tick()), describe(ServiceError::unreachable())) << "an addition's Unreachable ends the round";
  tick(a);
  EXPECT_TRUE(a.flow->join_requests().empty()) << "added by the round";
  ASSERT_TRUE(a.log());
  EXPECT_TRUE(a.log()->is_member(b.flow->identity().noise_public_key()));

  // The newcomer, confirming once it shows the code, is let in by that
  // addition.
  EXPECT_EQ(text_of(b.flow->confirm(a.sign())), refusal("That computer hasn't shown a code yet."));
  tick(b);
  ASSERT_EQ(text_of(b.flow->confirm(a.sign())), "success");
  EXPECT_EQ(b.stage(), "on-account");
}

TEST_F(AccountJoinTest, AllowAndRefuseSteps) {
  const ServiceError stale = ServiceError::Stale{};
  struct Case {
    const char* what;
    std::deque<ServiceError> log_failures;
    std::string result;
    bool added;
  };
  const std::vector<Case> cases = {
      {"stale once: fetched, signed again and posted", {stale}, "success", true},
      {"stale twice", {stale, stale}, describe(stale), false},
      {"refused", {ServiceError::Refused{403, "no", "No."}}, describe(ServiceError::Refused{403, "no", "No."}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());
    run_exchange(a, b);
    const auto request = only_request(a);
    a.service->failures["log"] = c.log_failures;
    a.service->calls.clear();
    EXPECT_EQ(text_of(a.flow->allow(request.id)), c.result);
    ASSERT_TRUE(a.log());
    EXPECT_EQ(a.log()->is_member(b.flow->identity().noise_public_key()), c.added);
    EXPECT_EQ(a.flow->join_requests().empty(), c.added);
  }

  // "allow" before the code: one round runs first and adds at once when it
  // shows the code.
  {
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());
    tick(a);
    tick(b);
    const auto id = only_request(a).id;
    ASSERT_EQ(text_of(a.flow->allow(id)), "success");
    EXPECT_TRUE(a.log()->is_member(b.flow->identity().noise_public_key()));
    EXPECT_EQ(text_of(a.flow->allow("no-such-request")), refusal("Wait for the code to show first."));
  }
  // "refuse": Unreachable keeps the request; Refused at the service still drops it.
  {
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());
    tick(a);
    const auto id = only_request(a).id;
    a.service->failures["refuse"] = {ServiceError::unreachable()};
    EXPECT_EQ(text_of(a.flow->refuse(id)), describe(ServiceError::unreachable()));
    EXPECT_EQ(only_request(a).id, id);
    a.service->failures["refuse"] = {ServiceError::Refused{409, "lapsed", "Gone."}};
    EXPECT_EQ(text_of(a.flow->refuse(id)), "success");
    EXPECT_TRUE(a.flow->join_requests().empty());
    EXPECT_TRUE(load_under_way(*a.store).answering.empty());
    EXPECT_EQ(text_of(b.flow->allow(id)), refusal("This computer isn't on the account."));
    EXPECT_EQ(text_of(b.flow->refuse(id)), refusal("This computer isn't on the account."));
  }
}

TEST_F(AccountJoinTest, ARoundsServiceFailures) {
  struct Case {
    const char* what;
    std::string op;
    ServiceError error;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"commit unreachable", "commit", ServiceError::unreachable(), true},
      {"commit signed out", "commit", ServiceError::signed_out(), true},
      {"commit stale", "commit", ServiceError::Stale{}, false},
      {"commit refused", "commit", ServiceError::Refused{409, "x", "X."}, false},
      {"reveal unreachable", "reveal", ServiceError::unreachable(), true},
      {"reveal signed out", "reveal", ServiceError::signed_out(), true},
      {"reveal refused", "reveal", ServiceError::Refused{409, "x", "X."}, false},
      {"updates unreachable", "updates", ServiceError::unreachable(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Computer a = make("alpha");
    Computer b = make("bravo");
    found_and_ask(a, b, fresh_email());
    if (c.op == "reveal") {
      tick(a);
      tick(b);
    }
    a.service->failures[c.op] = {c.error};
    const auto result = a.flow->tick();
    EXPECT_EQ(text_of(result), c.ends ? describe(c.error) : "success");
    if (c.error.is<ServiceError::SignedOut>()) {
      EXPECT_EQ(a.stage(), "signed-out");
      continue;
    }
    // The next round does what this one could not.
    a.service->calls.clear();
    tick(a);
    if (c.op != "updates") {
      EXPECT_EQ(a.service->calls, (std::vector<std::string>{"updates", c.op}));
    }
    if (c.op == "reveal") {
      EXPECT_TRUE(only_request(a).code.has_value());
    }
  }
}

TEST_F(AccountJoinTest, ThisComputersOwnRequestIsNeitherAnsweredNorListed) {
  Computer a = make("alpha");
  Computer b = make("bravo");
  found_and_ask(a, b, fresh_email());
  // The service lists alpha's own key as a newcomer beside bravo's request.
  const Member alpha = Member::from_identity(a.flow->identity(), "alpha", "windows");
  a.service->on_updates = [alpha](Updates& updates) {
    updates.joins.push_back(JoinView{"own", alpha, 0, JoinState::open, {}});
  };
  a.service->calls.clear();
  tick(a);
  EXPECT_EQ(a.service->calls, (std::vector<std::string>{"updates", "commit"}));
  EXPECT_EQ(a.flow->join_requests().size(), 1u);
  EXPECT_EQ(only_request(a).newcomer.sign, b.sign());
}

}  // namespace
}  // namespace pavrel::account_join_test
