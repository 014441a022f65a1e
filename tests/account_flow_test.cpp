// The account flow against the fake account service over real HTTPS on
// loopback: signing in, founding and taking back the account, asking to
// join, every step in every stage, signing out, the turn's frame (one step
// at a time, reloads when the store changed, saving what is under way) and
// picking up after a restart. Time comes from a manual clock.

#include "pavrel/core/account/flow/account_flow.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/failing_secret_store.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/testing/account_flow_fixture.hpp"
#include "pavrel/testing/identity.hpp"
#include "pavrel/testing/service_error_text.hpp"

namespace pavrel::account_flow_test {
namespace {

using testing::describe;
using testing::Calls;
using testing::FailingSecretStore;
using testing::Fault;
using testing::bytes_of;
using testing::refusal;
using testing::stage_name;
using testing::stage_of;
using testing::text_of;
using Op = FailingSecretStore::Op;
using testing::kAccount;
using testing::kDevice;
using testing::kJoins;
using testing::kLog;
using testing::kRefuse;
using testing::kSendCode;
using testing::kSignIn;
using testing::kSignOut;
using testing::kUpdates;

class AccountFlowTest : public testing::AccountFlowFixture {
 protected:
  // An account founded elsewhere by "bravo".
  static void seed_elsewhere(const std::string& email) {
    fake_->seed_account(email, AccountLog::new_root("acct-" + email, testing::identity(2), "bravo", "windows", 1000));
  }
};

TEST_F(AccountFlowTest, TheFirstComputerFoundsTheAccount) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  const std::string email = fresh_email();
  ASSERT_TRUE(flow->send_code(email, false));
  EXPECT_EQ(stage_of(*flow), "code-sent");
  const std::string code = fake_->code_for(email).value_or("");
  ASSERT_EQ(code.size(), 6u);
  fake_->clear_requests();
  ASSERT_EQ(text_of(flow->enter_code(" " + code.substr(0, 3) + " " + code.substr(3) + " ")), "success");

  EXPECT_EQ(calls(), (Calls{kSignIn, kDevice, kUpdates, kAccount, kLog}));
  EXPECT_TRUE(fake_->requests().at(0).body.find("\"otp\":\"" + code + "\"") != std::string::npos)
      << "the code was not sent without its blanks";

  const auto stage = flow->stage();
  ASSERT_TRUE(stage.is<AccountStage::OnAccount>());
  const AccountLog log = fake_->log_of(email);
  ASSERT_EQ(log.entries().size(), 1u);
  const Entry& root = log.entries()[0];
  EXPECT_EQ(root.kind, Kind::root);
  EXPECT_EQ(root.subjectSign, flow->identity().sign_key());
  EXPECT_EQ(root.at, 1'800'000'000u);
  const auto token = load_session_token(*store);
  ASSERT_TRUE(token.has_value());
  const auto info = client()->get_account(*token);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(root.account, info->accountId);
  EXPECT_EQ(stage.get_if<AccountStage::OnAccount>()->handle->log(), log);

  EXPECT_TRUE(store->holds("service-session"));
  EXPECT_TRUE(store->holds("device-log"));
  EXPECT_TRUE(store->holds("service-head"));
  EXPECT_FALSE(store->holds("service-under-way"));

  // A restart is on the account at once and its tick only asks for what
  // changed.
  fake_->clear_requests();
  auto restarted = make_flow(store);
  EXPECT_EQ(stage_of(*restarted), "on-account");
  EXPECT_TRUE(restarted->tick());
  EXPECT_EQ(calls(), Calls{kUpdates});
  EXPECT_EQ(restarted->identity().sign_key(), flow->identity().sign_key());
}

TEST_F(AccountFlowTest, ALogThisComputerFoundedIsTakenBackOnlyWhenTheStoredHeadAllowsIt) {
  enum class Head { kept, missing, foreign };
  struct Case {
    const char* what;
    Head head;
    bool taken_back;
  };
  const std::vector<Case> cases = {
      {"with the head stored", Head::kept, true},
      {"without a stored head", Head::missing, true},
      {"with a head the log does not hold", Head::foreign, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    const std::string email = fresh_email();
    {
      auto founder = make_flow(store);
      ASSERT_TRUE(sign_in(*founder, email));
      // A second computer on the account, added by this one.
      AccountLog log = fake_->log_of(email);
      ASSERT_TRUE(log.apply(log.sign_add(founder->identity(), Member::from_identity(testing::identity(2), "bravo", "windows"),
                                         1'800'000'001)));
      fake_->seed_account(email, log);
      auto handle = founder->stage().get_if<AccountStage::OnAccount>()->handle;
      handle->merge(log.entries(), true);
    }
    // As after a sign-out elsewhere that kept the key: no session, no log.
    ASSERT_TRUE(store->remove("service-session"));
    ASSERT_TRUE(store->remove("device-log"));
    if (c.head == Head::missing) {
      ASSERT_TRUE(store->remove("service-head"));
    }
    if (c.head == Head::foreign) {
      Hash32 other{};
      other.fill(7);
      ASSERT_TRUE(store->store("service-head", other));
    }
    auto flow = make_flow(store);
    EXPECT_EQ(stage_of(*flow), "signed-out");
    fake_->clear_requests();
    ASSERT_EQ(text_of(sign_in(*flow, email)), "success");
    const AccountLog service_log = fake_->log_of(email);
    if (c.taken_back) {
      EXPECT_EQ(stage_of(*flow), "on-account");
      EXPECT_EQ(calls(), (Calls{kSendCode, kSignIn, kDevice, kUpdates}));
      EXPECT_EQ(service_log.entries().size(), 2u);
      EXPECT_FALSE(store->holds("service-under-way"));
    } else {
      // Still listed, it leaves the log and asks to be let in again.
      EXPECT_EQ(stage_of(*flow), "waiting");
      EXPECT_EQ(calls(), (Calls{kSendCode, kSignIn, kDevice, kUpdates, kLog, kJoins}));
      ASSERT_EQ(service_log.entries().size(), 3u);
      EXPECT_EQ(service_log.entries()[2].kind, Kind::remove);
      EXPECT_EQ(service_log.entries()[2].subjectSign, flow->identity().sign_key());
      EXPECT_FALSE(service_log.is_member(flow->identity().noise_public_key()));
      EXPECT_TRUE(load_under_way(*store).request.has_value());
    }
  }
}

TEST_F(AccountFlowTest, AStoredAccountTheServiceNoLongerHoldsIsForgottenFirst) {
  struct Case {
    const char* what;
    bool other_root;
  };
  for (const Case c : {Case{"another history", true}, Case{"this computer removed", false}}) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    const std::string stored_email = fresh_email();
    auto founder = make_flow(store);
    ASSERT_TRUE(sign_in(*founder, stored_email));
    std::string email = stored_email;
    if (c.other_root) {
      email = fresh_email();
      seed_elsewhere(email);
    } else {
      const DeviceIdentity bravo = testing::identity(2);
      AccountLog log = fake_->log_of(email);
      ASSERT_TRUE(log.apply(log.sign_add(founder->identity(), Member::from_identity(bravo, "bravo", "windows"), 5)));
      founder->stage().get_if<AccountStage::OnAccount>()->handle->merge(log.entries(), true);
      ASSERT_TRUE(log.apply(log.sign_remove(bravo, founder->identity().sign_key(), 6)));
      fake_->seed_account(email, log);
    }
    founder.reset();
    ASSERT_TRUE(store->remove("service-session"));
    auto flow = make_flow(store);
    fake_->clear_requests();
    store->clear_writes();
    ASSERT_EQ(text_of(sign_in(*flow, email)), "success");
    EXPECT_EQ(stage_of(*flow), "waiting");
    EXPECT_EQ(calls(), (Calls{kSendCode, kSignIn, kDevice, kUpdates, kJoins}));
    EXPECT_FALSE(store->holds("device-log"));
    EXPECT_FALSE(store->holds("service-head"));
    const auto writes = store->writes();
    const auto log_removed = std::find(writes.begin(), writes.end(), "remove device-log");
    ASSERT_NE(log_removed, writes.end());
    EXPECT_EQ(*std::next(log_removed), "remove service-head");
    EXPECT_TRUE(store->holds("device-key"));
  }
}

TEST_F(AccountFlowTest, ASecondComputerEndsWaitingWithItsRequestSaved) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  const std::string email = fresh_email();
  seed_elsewhere(email);
  ASSERT_TRUE(sign_in(*flow, email));
  EXPECT_EQ(calls(), (Calls{kSendCode, kSignIn, kDevice, kUpdates, kJoins}));
  const auto stage = flow->stage();
  ASSERT_TRUE(stage.is<AccountStage::Waiting>());
  EXPECT_TRUE(stage.get_if<AccountStage::Waiting>()->answers.empty());
  const auto request = load_under_way(*store).request;
  ASSERT_TRUE(request.has_value());
  const auto updates = client()->get_updates(load_session_token(*store).value_or(""), std::nullopt);
  ASSERT_TRUE(updates.has_value());
  ASSERT_EQ(updates->joins.size(), 1u);
  EXPECT_EQ(updates->joins[0].id, *request);
  EXPECT_EQ(updates->joins[0].newcomer.sign, flow->identity().sign_key());

  // A restart waits on the same request; with nobody answering yet its
  // tick only looks at the request.
  auto restarted = make_flow(store);
  EXPECT_EQ(stage_of(*restarted), "waiting");
  fake_->clear_requests();
  EXPECT_TRUE(restarted->tick());
  EXPECT_EQ(calls(), Calls{kUpdates});
  EXPECT_EQ(load_under_way(*store).request, request);
}

TEST_F(AccountFlowTest, EveryStepInEveryStage) {
  enum class Stage { signed_out, code_sent, waiting, on_account };
  enum class Step { send_code, code, cancel, sign_out };
  struct Case {
    Stage stage;
    Step step;
    std::string result;
    Calls calls;
    std::string after;
  };
  const std::string signed_in_already = refusal("This computer is signed in already.");
  const std::string ask_first = refusal("Ask for a code first.");
  const std::string not_on = refusal("This computer isn't on the account.");
  const std::string on = refusal("This computer is on the account; sign out instead.");
  const std::vector<Case> cases = {
      {Stage::signed_out, Step::send_code, "success", {kSendCode}, "code-sent"},
      {Stage::signed_out, Step::code, ask_first, {}, "signed-out"},
      {Stage::signed_out, Step::cancel, "success", {}, "signed-out"},
      {Stage::signed_out, Step::sign_out, not_on, {}, "signed-out"},
      {Stage::code_sent, Step::send_code, "success", {kSendCode}, "code-sent"},
      {Stage::code_sent, Step::code, "success", {kSignIn, kDevice, kUpdates, kAccount, kLog}, "on-account"},
      {Stage::code_sent, Step::cancel, "success", {}, "signed-out"},
      {Stage::code_sent, Step::sign_out, not_on, {}, "code-sent"},
      {Stage::waiting, Step::send_code, signed_in_already, {}, "waiting"},
      {Stage::waiting, Step::code, ask_first, {}, "waiting"},
      {Stage::waiting, Step::cancel, "success", {kRefuse, kSignOut}, "signed-out"},
      {Stage::waiting, Step::sign_out, not_on, {}, "waiting"},
      {Stage::on_account, Step::send_code, signed_in_already, {}, "on-account"},
      {Stage::on_account, Step::code, ask_first, {}, "on-account"},
      {Stage::on_account, Step::cancel, on, {}, "on-account"},
      {Stage::on_account, Step::sign_out, "success", {kLog, kSignOut}, "signed-out"},
  };
  const char* stage_names[] = {"signed-out", "code-sent", "waiting", "on-account"};
  const char* step_names[] = {"send-code", "code", "cancel", "sign-out"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(step_names[static_cast<int>(c.step)]) + " in " + stage_names[static_cast<int>(c.stage)]);
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    switch (c.stage) {
      case Stage::signed_out:
        break;
      case Stage::code_sent:
        ASSERT_TRUE(flow->send_code(email, false));
        break;
      case Stage::waiting:
        seed_elsewhere(email);
        ASSERT_TRUE(sign_in(*flow, email));
        break;
      case Stage::on_account:
        ASSERT_TRUE(sign_in(*flow, email));
        break;
    }
    ASSERT_EQ(stage_of(*flow), stage_names[static_cast<int>(c.stage)]);
    fake_->clear_requests();
    ServiceResult<void> result;
    switch (c.step) {
      case Step::send_code:
        result = flow->send_code(email, false);
        break;
      case Step::code:
        result = flow->enter_code(fake_->code_for(email).value_or("123456"));
        break;
      case Step::cancel:
        result = flow->cancel();
        break;
      case Step::sign_out:
        result = flow->sign_out();
        break;
    }
    EXPECT_EQ(text_of(result), c.result);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(stage_of(*flow), c.after);
  }
}

TEST_F(AccountFlowTest, SendCodeKeepsTheNewerAddressAndAFailureChangesNothing) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  ASSERT_TRUE(flow->send_code("first@example.test", true));
  ASSERT_TRUE(flow->send_code("second@example.test", false));
  auto stage = flow->stage();
  ASSERT_TRUE(stage.is<AccountStage::CodeSent>());
  EXPECT_EQ(stage.get_if<AccountStage::CodeSent>()->email, "second@example.test");
  EXPECT_EQ(code_sent_line("second@example.test"), "We sent a code to second@example.test. It works for 10 minutes.");
  EXPECT_FALSE(load_under_way(*store).marketing);

  fake_->script("POST", "/api/auth/email-otp/send-verification-otp", Fault::reply(503, ""));
  EXPECT_EQ(text_of(flow->send_code("third@example.test", true)), describe(ServiceError::unreachable()));
  stage = flow->stage();
  EXPECT_EQ(stage.get_if<AccountStage::CodeSent>()->email, "second@example.test");
  EXPECT_FALSE(load_under_way(*store).marketing);
}

TEST_F(AccountFlowTest, TheMarketingChoiceIsSentOnlyWhenMadeAndItsFailureIsIgnored) {
  for (const bool choice : {false, true}) {
    SCOPED_TRACE(choice ? "chosen" : "not chosen");
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    ASSERT_TRUE(flow->send_code(email, choice));
    EXPECT_EQ(load_under_way(*store).marketing, choice);
    if (choice) fake_->script("PATCH", "/api/v1/account", Fault::reply(503, ""));
    fake_->clear_requests();
    ASSERT_EQ(text_of(flow->enter_code(fake_->code_for(email).value_or(""))), "success");
    const Calls expected = choice ? Calls{kSignIn, "PATCH /api/v1/account", kDevice, kUpdates, kAccount, kLog}
                                  : Calls{kSignIn, kDevice, kUpdates, kAccount, kLog};
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(stage_of(*flow), "on-account");
  }
}

TEST_F(AccountFlowTest, SignedOutFromAnyCallForgetsTheSession) {
  const Fault unauthorized = Fault::reply(401, R"({"message":"Sign in first."})");
  struct Case {
    const char* what;
    bool on_account;
    const char* method;
    const char* path;
    std::function<ServiceResult<void>(AccountFlow&)> step;
  };
  const std::vector<Case> cases = {
      {"signing in", false, "POST", "/api/auth/sign-in/email-otp",
       [](AccountFlow& f) { return f.enter_code("123456"); }},
      {"registering in a tick", false, "POST", "/api/v1/device", [](AccountFlow& f) { return f.tick(); }},
      {"posting the removal", true, "POST", "/api/v1/log", [](AccountFlow& f) { return f.sign_out(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    ASSERT_TRUE(flow->send_code(email, false));
    if (c.on_account) {
      ASSERT_TRUE(flow->enter_code(fake_->code_for(email).value_or("")));
    } else if (std::string_view(c.path) == "/api/v1/device") {
      // Signed in, but the join path failed: waiting without a request.
      fake_->script("POST", "/api/v1/device", Fault::reply(503, ""));
      EXPECT_EQ(text_of(flow->enter_code(fake_->code_for(email).value_or(""))),
                describe(ServiceError::unreachable()));
      EXPECT_EQ(stage_of(*flow), "waiting");
      EXPECT_TRUE(store->holds("service-session"));
    }
    fake_->script(c.method, c.path, unauthorized);
    EXPECT_EQ(text_of(c.step(*flow)), describe(ServiceError::signed_out()));
    const auto stage = flow->stage();
    ASSERT_TRUE(stage.is<AccountStage::SignedOut>());
    EXPECT_FALSE(stage.get_if<AccountStage::SignedOut>()->note.has_value());
    EXPECT_FALSE(store->holds("service-session"));
    EXPECT_EQ(store->holds("device-log"), c.on_account);
  }
}

TEST_F(AccountFlowTest, SignedOutKeepsTheAnsweredRequestsWhileSigningOutDropsThem) {
  UnderWay answering;
  answering.answering = {
      {"req-9", Answering{Key32{4}, false, Member::from_identity(testing::identity(5), "echo", "windows"), std::nullopt}}};
  struct Case {
    const char* what;
    bool service_signs_out;
    bool kept;
  };
  for (const Case c : {Case{"the service answers signed out", true, true}, Case{"the user signs out", false, false}}) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    ASSERT_TRUE(sign_in(*flow, fresh_email()));
    // Written underneath: the next turn reloads and answers that request.
    ASSERT_TRUE(save_under_way(answering, *store));
    if (c.service_signs_out) {
      fake_->script("POST", "/api/v1/log", Fault::reply(401, R"({"message":"Sign in first."})"));
      EXPECT_EQ(text_of(flow->sign_out()), describe(ServiceError::signed_out()));
    } else {
      EXPECT_EQ(text_of(flow->sign_out()), "success");
    }
    EXPECT_EQ(stage_of(*flow), "signed-out");
    EXPECT_EQ(load_under_way(*store), c.kept ? answering : UnderWay{});
    EXPECT_EQ(store->holds("service-under-way"), c.kept);
  }
}

TEST_F(AccountFlowTest, AJoinPathThatFailedRunsAgainInTheNextTick) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  const std::string email = fresh_email();
  ASSERT_TRUE(flow->send_code(email, false));
  fake_->script("GET", "/api/v1/updates", Fault::reply(503, ""));
  EXPECT_EQ(text_of(flow->enter_code(fake_->code_for(email).value_or(""))), describe(ServiceError::unreachable()));
  EXPECT_EQ(stage_of(*flow), "waiting");
  fake_->clear_requests();
  ASSERT_EQ(text_of(flow->tick()), "success");
  EXPECT_EQ(calls(), (Calls{kDevice, kUpdates, kAccount, kLog}));
  EXPECT_EQ(stage_of(*flow), "on-account");
}

TEST_F(AccountFlowTest, SignOutPostsAgainOnceAfterAStaleAnswer) {
  const Fault stale = Fault::reply(
      409, R"({"code":"stale","head":")" + service_base64(Hash32{}) + R"(","message":"The log moved on."})");
  struct Case {
    int stale_answers;
    std::string result;
    Calls calls;
    std::string after;
  };
  const std::vector<Case> cases = {
      {1, "success", {kLog, kUpdates, kLog, kSignOut}, "signed-out"},
      {2, describe(ServiceError::Stale{Hash32{}}), {kLog, kUpdates, kLog}, "on-account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stale_answers);
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    ASSERT_TRUE(sign_in(*flow, email));
    for (int i = 0; i < c.stale_answers; ++i) fake_->script("POST", "/api/v1/log", stale);
    fake_->clear_requests();
    EXPECT_EQ(text_of(flow->sign_out()), c.result);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(stage_of(*flow), c.after);
    EXPECT_EQ(store->holds("device-log"), c.after == "on-account");
    EXPECT_EQ(store->holds("service-session"), c.after == "on-account");
  }
}

TEST_F(AccountFlowTest, SignOutForgetsTheSessionAndLogButKeepsTheKeyWhateverTheServiceSays) {
  for (const bool service_fails : {false, true}) {
    SCOPED_TRACE(service_fails ? "service sign-out fails" : "service sign-out works");
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    ASSERT_TRUE(sign_in(*flow, email));
    if (service_fails) fake_->script("POST", "/api/auth/sign-out", Fault::reply(500, ""));
    ASSERT_EQ(text_of(flow->sign_out()), "success");
    EXPECT_EQ(stage_of(*flow), "signed-out");
    EXPECT_FALSE(store->holds("service-session"));
    EXPECT_FALSE(store->holds("device-log"));
    EXPECT_TRUE(store->holds("device-key"));
    EXPECT_TRUE(store->holds("service-head"));
    const AccountLog log = fake_->log_of(email);
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[1].kind, Kind::remove);
    // A restart stays signed out with the same key.
    auto restarted = make_flow(store);
    EXPECT_EQ(stage_of(*restarted), "signed-out");
    EXPECT_EQ(restarted->identity().sign_key(), flow->identity().sign_key());
  }
}

TEST_F(AccountFlowTest, CancelWhileWaitingStaysOnUnreachableAndSignsOutOnARefusal) {
  struct Case {
    const char* what;
    Fault fault;
    std::string result;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"unreachable", Fault::reply(503, ""), describe(ServiceError::unreachable()), "waiting"},
      {"unknown request", Fault::reply(404, R"({"code":"not-found","message":"No such request."})"), "success",
       "signed-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    seed_elsewhere(email);
    ASSERT_TRUE(sign_in(*flow, email));
    const auto request = load_under_way(*store).request;
    ASSERT_TRUE(request.has_value());
    fake_->script("POST", "/api/v1/joins/" + *request + "/refuse", c.fault);
    EXPECT_EQ(text_of(flow->cancel()), c.result);
    EXPECT_EQ(stage_of(*flow), c.after);
    EXPECT_EQ(load_under_way(*store).request.has_value(), c.after == "waiting");
    EXPECT_EQ(store->holds("service-session"), c.after == "waiting");
  }
}

TEST_F(AccountFlowTest, StoreFailuresEndTheStepWithTheSignInKeepError) {
  struct Case {
    const char* what;
    Op op;
    const char* key;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"the session token", Op::store, "service-session", "code-sent"},
      {"the founded log", Op::store, "device-log", "waiting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    ASSERT_TRUE(flow->send_code(email, false));
    store->fail(c.op, c.key, "the disk is full");
    EXPECT_EQ(text_of(flow->enter_code(fake_->code_for(email).value_or(""))),
              describe(ServiceError::Refused{0, "not-kept", "Pavrel couldn't keep this computer's sign-in: the disk is full"}));
    EXPECT_EQ(stage_of(*flow), c.after);
  }
}

TEST_F(AccountFlowTest, ForgettingAStoredAccountThatFailsEndsTheSignIn) {
  for (const char* key : {"device-log", "service-head"}) {
    SCOPED_TRACE(key);
    auto store = std::make_shared<FailingSecretStore>();
    auto founder = make_flow(store);
    ASSERT_TRUE(sign_in(*founder, fresh_email()));
    founder.reset();
    ASSERT_TRUE(store->remove("service-session"));
    auto flow = make_flow(store);
    const std::string email = fresh_email();
    seed_elsewhere(email);
    store->fail(Op::remove, key, "the disk is full");
    fake_->clear_requests();
    EXPECT_EQ(text_of(sign_in(*flow, email)),
              describe(ServiceError::Refused{0, "not-kept", "Pavrel couldn't keep this computer's sign-in: the disk is full"}));
    EXPECT_EQ(calls(), (Calls{kSendCode, kSignIn, kDevice, kUpdates}));
    EXPECT_EQ(stage_of(*flow), "waiting");
    EXPECT_TRUE(store->holds("service-session"));
  }
}

TEST_F(AccountFlowTest, TwoStepsRunOneAfterTheOtherWhileTheStageAnswersAtOnce) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  fake_->script("POST", "/api/auth/email-otp/send-verification-otp", Fault::hold());
  std::thread first([&] { EXPECT_TRUE(flow->send_code("held@example.test", false)); });
  ASSERT_TRUE(fake_->wait_for_requests(1));
  std::thread second([&] { EXPECT_TRUE(flow->send_code("after@example.test", false)); });
  // The stage is read while the first step waits on the service.
  EXPECT_EQ(stage_of(*flow), "signed-out");
  EXPECT_EQ(fake_->requests().size(), 1u) << "the second step did not wait for the first";
  fake_->release_held();
  first.join();
  second.join();
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("held@"), std::string::npos);
  EXPECT_NE(requests[1].body.find("after@"), std::string::npos);
  EXPECT_EQ(flow->stage().get_if<AccountStage::CodeSent>()->email, "after@example.test");
}

TEST_F(AccountFlowTest, ATurnReloadsWhenTheStoreChangedUnderIt) {
  struct Case {
    const char* what;
    std::function<void(FailingSecretStore&, AccountFlow&)> change;
    Calls calls;
    std::string after;
    bool new_handle;
  };
  const std::vector<Case> cases = {
      {"the session removed", [](FailingSecretStore& s, AccountFlow&) { ASSERT_TRUE(s.remove("service-session")); },
       {}, "signed-out", false},
      // Waiting with the session: the tick of that turn runs the join path,
      // which takes the founded log back.
      {"the device log removed", [](FailingSecretStore& s, AccountFlow&) { ASSERT_TRUE(s.remove("device-log")); },
       {kDevice, kUpdates}, "on-account", true},
      {"a longer log stored",
       [](FailingSecretStore& s, AccountFlow& f) {
         AccountLog log = f.stage().get_if<AccountStage::OnAccount>()->handle->log();
         ASSERT_TRUE(log.apply(log.sign_add(f.identity(), Member::from_identity(testing::identity(3), "c", "linux"), 9)));
         ASSERT_TRUE(save_device_log(s, log));
       },
       {kUpdates}, "on-account", true},
      {"nothing changed", [](FailingSecretStore&, AccountFlow&) {}, {kUpdates}, "on-account", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    ASSERT_TRUE(sign_in(*flow, fresh_email()));
    const auto before = flow->stage().get_if<AccountStage::OnAccount>()->handle;
    c.change(*store, *flow);
    fake_->clear_requests();
    EXPECT_EQ(text_of(flow->tick()), "success");
    EXPECT_EQ(calls(), c.calls);
    const auto stage = flow->stage();
    EXPECT_EQ(stage_name(stage), c.after);
    if (const auto* on = stage.get_if<AccountStage::OnAccount>()) {
      EXPECT_EQ(on->handle != before, c.new_handle);
    }
  }
}

TEST_F(AccountFlowTest, AReloadKeepsTheIdentityEvenWhenTheDeviceKeyVanished) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  ASSERT_TRUE(sign_in(*flow, fresh_email()));
  const auto before = flow->stage().get_if<AccountStage::OnAccount>()->handle;
  ASSERT_TRUE(store->remove("device-key"));
  AccountLog log = before->log();
  ASSERT_TRUE(log.apply(log.sign_add(flow->identity(), Member::from_identity(testing::identity(3), "c", "linux"), 9)));
  ASSERT_TRUE(save_device_log(*store, log));
  store->clear_writes();
  // The round with the service fails, so the handle holds what the reload
  // read and nothing the service said.
  fake_->script("GET", "/api/v1/updates", Fault::reply(503, ""));
  EXPECT_EQ(text_of(flow->tick()), describe(ServiceError::unreachable()));
  const auto stage = flow->stage();
  ASSERT_TRUE(stage.is<AccountStage::OnAccount>());
  const auto& handle = stage.get_if<AccountStage::OnAccount>()->handle;
  EXPECT_NE(handle, before);
  EXPECT_EQ(handle->identity().sign_key(), flow->identity().sign_key());
  EXPECT_EQ(handle->log(), log);
  // No second key was made behind the flow's back.
  EXPECT_FALSE(store->holds("device-key"));
  EXPECT_EQ(store->write_count("device-key"), 0u);
}

TEST_F(AccountFlowTest, WhatIsUnderWayIsWrittenOnlyWhenItChangedOrWasNotKept) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  // Unchanged turns write nothing.
  EXPECT_TRUE(flow->tick());
  EXPECT_TRUE(flow->cancel());
  EXPECT_EQ(store->write_count("service-under-way"), 0u);

  store->fail(Op::store, "service-under-way", "the disk is full");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(flow->send_code("kept@example.test", false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Pavrel couldn't keep what's under way with account.pavrel.app: the disk is full\n");
  EXPECT_FALSE(store->holds("service-under-way"));
  // The next turn changes nothing and still writes it.
  ASSERT_TRUE(flow->tick());
  EXPECT_EQ(load_under_way(*store).email, "kept@example.test");
  EXPECT_EQ(stage_of(*make_flow(store)), "code-sent");
  store->clear_writes();
  ASSERT_TRUE(flow->tick());
  EXPECT_EQ(store->write_count("service-under-way"), 0u);
}

TEST_F(AccountFlowTest, ARestartPicksUpWhatTheStoreHolds) {
  const DeviceIdentity me = testing::identity(9);
  const Member bravo = Member::from_identity(testing::identity(2), "bravo", "windows");
  const AccountLog mine = AccountLog::new_root("acct", me, "alpha", "windows", 1);
  UnderWay waiting;
  waiting.request = "req-1";
  waiting.pins = {Pin{bravo, Key32{1}, Key32{2}}};
  waiting.confirmed = {bravo.sign};
  waiting.reset_asked = true;
  UnderWay answering;
  answering.answering = {{"req-2", Answering{Key32{3}, true, bravo, std::nullopt}}};
  answering.reset_asked = true;
  UnderWay email;
  email.email = "ana@example.test";
  email.marketing = true;

  struct Case {
    const char* what;
    bool session;
    bool log;
    UnderWay under_way;
    std::string stage;
    UnderWay record;  // what the loaded state records again
  };
  UnderWay answering_kept = answering;
  answering_kept.reset_asked = false;
  const std::vector<Case> cases = {
      {"nothing stored", false, false, {}, "signed-out", {}},
      {"a code sent", false, false, email, "code-sent", email},
      {"an account without a session", false, true, answering, "signed-out", answering_kept},
      {"a session without an account", true, false, {}, "waiting", {}},
      {"a session and a request", true, false, waiting, "waiting", waiting},
      {"a session and an account", true, true, answering, "on-account", answering_kept},
      {"a code sent, but signed in", true, true, email, "on-account", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<FailingSecretStore>();
    ASSERT_TRUE(store->store("device-key", me.seed()));
    if (c.session) {
      ASSERT_TRUE(store->store("service-session", bytes_of("token")));
    }
    if (c.log) {
      ASSERT_TRUE(save_device_log(*store, mine));
    }
    ASSERT_TRUE(save_under_way(c.under_way, *store));
    const FlowState state = load_flow_state(store, me);
    EXPECT_EQ(stage_of(*make_flow(store)), c.stage);
    UnderWay expected = c.record;
    if (c.stage != "code-sent") {
      expected.email.reset();
      expected.marketing = false;
    }
    if (c.stage != "waiting") expected.reset_asked = false;
    if (c.stage == "signed-out") expected.answering.clear();
    EXPECT_EQ(AccountFlow::under_way_record(state), expected);
  }
  // A session that is not UTF-8 counts as none.
  auto store = std::make_shared<FailingSecretStore>();
  const std::uint8_t bad[] = {0xff, 0xfe};
  ASSERT_TRUE(store->store("service-session", bad));
  EXPECT_EQ(stage_of(*make_flow(store)), "signed-out");
  // A key that cannot be read stops the flow from being made, with the
  // store's own text; so does a damaged one.
  store->fail(Op::load, "device-key", "the store is locked");
  const auto locked = AccountFlow::create(client(), store, "alpha", "windows", clock_);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().text, "the store is locked");
  ASSERT_TRUE(store->store("device-key", bad));
  const auto refused = AccountFlow::create(client(), store, "alpha", "windows", clock_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "the device key is damaged");
}

TEST_F(AccountFlowTest, StepsTicksAndStageReadersOnSeveralThreads) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!done.load()) (void)stage_name(flow->stage());
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) (void)flow->tick();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 3; ++i) {
      const std::string email = fresh_email();
      (void)flow->send_code(email, i % 2 == 0);
      (void)flow->cancel();
    }
  });
  threads.emplace_back([&] {
    const std::string email = fresh_email();
    (void)sign_in(*flow, email);
    (void)flow->tick();
    (void)flow->sign_out();
  });
  for (std::size_t i = 1; i < threads.size(); ++i) threads[i].join();
  done = true;
  threads[0].join();
  // Whatever order they ran in, the store and the flow agree afterwards.
  const std::string now = stage_of(*flow);
  EXPECT_EQ(stage_of(*make_flow(store)), now);
}

}  // namespace
}  // namespace pavrel::account_flow_test
