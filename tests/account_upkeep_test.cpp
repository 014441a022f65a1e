// Keeping the account in order against the fake account service over real
// HTTPS on loopback: reports of where this computer listens and when they
// are left out, the list of computers through a service outage, web
// tickets while a step holds the turn, removing a computer, starting the
// account again and stopping a reset. The flows' clock and the fake's are
// moved by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/failing_secret_store.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/testing/account_flow_fixture.hpp"
#include "pavrel/testing/service_error_text.hpp"

namespace pavrel::account_upkeep_test {
namespace {

using testing::describe;
using namespace std::chrono_literals;
using testing::Calls;
using testing::FailingSecretStore;
using testing::Fault;
using testing::bytes_of;
using testing::refusal;
using testing::stage_of;
using testing::text_of;
using Op = FailingSecretStore::Op;
using testing::kAccount;
using testing::kAddresses;
using testing::kCancelReset;
using testing::kComputers;
using testing::kLog;
using testing::kReset;
using testing::kSignOut;
using testing::kTickets;
using testing::kUpdates;

constexpr const char* kStartedAgain = "Your account was started again from another computer. Sign in to add this one.";
constexpr const char* kRemoved = "This computer was removed from your account. Sign in to add it again.";

class AccountUpkeepTest : public testing::AccountFlowFixture {
 protected:
  // A session for the identity, signed in and registered past the flow.
  static std::string session_for(const std::string& email, const DeviceIdentity& identity, const std::string& name) {
    auto c = client();
    EXPECT_TRUE(c->send_code(email));
    auto token = c->sign_in(email, fake_->code_for(email).value_or(""));
    EXPECT_TRUE(token.has_value());
    EXPECT_TRUE(c->register_device(token.value_or(""), identity, name, "windows"));
    return token.value_or("");
  }

  // A founder on a fresh account.
  std::shared_ptr<AccountFlow> found(const std::shared_ptr<FailingSecretStore>& store, const std::string& email) {
    auto flow = make_flow(store);
    EXPECT_EQ(text_of(sign_in(*flow, email)), "success");
    EXPECT_TRUE(flow->stage().is<AccountStage::OnAccount>());
    return flow;
  }

  // A second computer that the founder added, signed in with its own
  // session and its own copy of the log, as joining leaves it.
  std::shared_ptr<AccountFlow> add_computer(AccountFlow& founder, const std::shared_ptr<FailingSecretStore>& store,
                                            const std::string& email, const std::string& name) {
    auto flow = make_flow(store, name);
    const std::string token = session_for(email, flow->identity(), name);
    EXPECT_TRUE(store->store("service-session", bytes_of(token)));
    AccountLog log = fake_->log_of(email);
    EXPECT_TRUE(log.apply(log.sign_add(founder.identity(), Member::from_identity(flow->identity(), name, "windows"),
                                       clock_->unix_seconds())));
    fake_->seed_account(email, log);
    founder.stage().get_if<AccountStage::OnAccount>()->handle->merge(log.entries(), true);
    EXPECT_TRUE(save_device_log(*store, log));
    auto added = make_flow(store, name);
    EXPECT_TRUE(added->stage().is<AccountStage::OnAccount>());
    return added;
  }

  static std::optional<std::string> note_of(AccountFlow& flow) {
    const AccountStage stage = flow.stage();
    const auto* out = stage.get_if<AccountStage::SignedOut>();
    return out == nullptr ? std::nullopt : out->note;
  }

  // A round on the account that ends it: the computer signs out at the
  // service with the note, forgets its session and its copy of the log, and
  // keeps the head the service last confirmed.
  static void expect_round_signs_out(AccountFlow& flow, FailingSecretStore& store, const std::string& note) {
    store.clear_writes();
    fake_->clear_requests();
    EXPECT_EQ(text_of(flow.tick()), "success");
    EXPECT_EQ(calls(), (Calls{kUpdates, kSignOut}));
    EXPECT_EQ(stage_of(flow), "signed-out");
    EXPECT_EQ(note_of(flow), note);
    EXPECT_FALSE(store.holds("service-session"));
    EXPECT_FALSE(store.holds("device-log"));
    EXPECT_TRUE(store.holds("service-head"));
    const auto writes = store.writes();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "remove service-head"), 0);
    EXPECT_FALSE(flow.pending_reset().has_value());
    EXPECT_TRUE(flow.join_requests().empty());
    EXPECT_TRUE(flow.list_computers().empty());
  }
};

// ---- reach reports ----

TEST_F(AccountUpkeepTest, AnUnchangedReportIsSentOnlyWhenDue) {
  auto store = std::make_shared<FailingSecretStore>();
  const std::string email = fresh_email();
  auto flow = found(store, email);
  const std::string second_token = session_for(email, flow->identity(), "alpha");
  const std::vector<std::string> hosts = {"10.0.0.2", "fd00::2"};
  const std::vector<std::string> swapped = {"fd00::2", "10.0.0.2"};
  const auto report = [&](std::optional<std::uint16_t> port, std::vector<std::string> h) {
    return [&flow, port, h] { return flow->report_reach(port, h); };
  };
  const auto after = [&](std::chrono::seconds by, std::function<ServiceResult<void>()> then) {
    return [this, by, then] {
      clock_->advance(by);
      return then();
    };
  };
  const auto faulted = [&](std::uint16_t status, std::function<ServiceResult<void>()> then) {
    return [status, then] {
      fake_->script("PUT", "/api/v1/addresses", Fault::reply(status, R"({"message":"not now"})"));
      return then();
    };
  };
  const auto with_session = [&](std::string token, std::function<ServiceResult<void>()> then) {
    return [&store, token, then] {
      EXPECT_TRUE(store->store("service-session", bytes_of(token)));
      return then();
    };
  };
  const auto no_session = [&](std::function<ServiceResult<void>()> then) {
    return [&store, then] {
      EXPECT_TRUE(store->remove("service-session"));
      return then();
    };
  };
  const auto flags = [&](bool web, bool awake, std::function<ServiceResult<void>()> then) {
    return [&flow, web, awake, then] {
      flow->set_web(web);
      flow->set_awake(awake);
      return then();
    };
  };
  struct Case {
    const char* what;
    std::function<ServiceResult<void>()> call;
    std::string result;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"the first report", report(47900, hosts), "success", true},
      {"the same at once", report(47900, hosts), "success", false},
      {"the same 299 s after", after(299s, report(47900, hosts)), "success", false},
      {"the same 300 s after", after(1s, report(47900, hosts)), "success", true},
      {"the hosts in another order", report(47900, swapped), "success", true},
      {"another port", report(47901, swapped), "success", true},
      {"the web allowed", flags(true, false, report(47901, swapped)), "success", true},
      {"kept awake", flags(true, true, report(47901, swapped)), "success", true},
      {"no longer listening", report(std::nullopt, {}), "success", true},
      {"not listening a day later", after(86'400s, report(std::nullopt, {})), "success", false},
      {"flags do not count without a port", flags(false, false, report(std::nullopt, {})), "success", false},
      {"listening again", report(47900, hosts), "success", true},
      {"a new session", with_session(second_token, report(47900, hosts)), "success", true},
      {"too many reports count as success", faulted(429, after(300s, report(47900, hosts))), "success", true},
      {"and the next call sends again", report(47900, hosts), "success", true},
      {"a service failure is returned", faulted(500, after(300s, report(47900, hosts))),
       describe(ServiceError::unreachable()), true},
      {"and the next call sends again", report(47900, hosts), "success", true},
      {"without a session nothing is asked", no_session(report(47900, hosts)), describe(ServiceError::signed_out()),
       false},
      {"and the last report stays", with_session(second_token, report(47900, hosts)), "success", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->clear_requests();
    EXPECT_EQ(text_of(c.call()), c.result);
    EXPECT_EQ(calls(), c.sent ? Calls{kAddresses} : Calls{});
  }
  EXPECT_EQ(stage_of(*flow), "on-account") << "a report never signs out";
}

TEST_F(AccountUpkeepTest, AReportCarriesTheFlagsOnlyWhileListening) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = found(store, fresh_email());
  flow->set_web(true);
  flow->set_awake(true);
  fake_->clear_requests();
  ASSERT_TRUE(flow->report_reach(47900, {"10.0.0.2", "fd00::2"}));
  ASSERT_TRUE(flow->report_reach(std::nullopt, {}));
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"awake":true,"host":["10.0.0.2","fd00::2"],"port":47900,"web":true})");
  EXPECT_EQ(requests[1].body, R"({"awake":false,"host":[],"port":null,"web":false})");
}

TEST_F(AccountUpkeepTest, OffTheAccountNothingIsReportedAndTheFirstReportAfterSignInGoesOut) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = found(store, fresh_email());
  ASSERT_TRUE(flow->report_reach(47900, {"10.0.0.2"}));
  const std::string token = load_session_token(*store).value_or("");
  // Signed out elsewhere: the next turn reloads to signed-out.
  ASSERT_TRUE(store->remove("service-session"));
  ASSERT_TRUE(flow->tick());
  ASSERT_EQ(stage_of(*flow), "signed-out");
  fake_->clear_requests();
  EXPECT_EQ(text_of(flow->report_reach(47900, {"10.0.0.2"})), "success");
  EXPECT_EQ(calls(), Calls{});
  // Back on the account with the same session: the same report goes out.
  ASSERT_TRUE(store->store("service-session", bytes_of(token)));
  ASSERT_TRUE(flow->tick());
  ASSERT_EQ(stage_of(*flow), "on-account");
  fake_->clear_requests();  // the tick's own round with the service
  EXPECT_EQ(text_of(flow->report_reach(47900, {"10.0.0.2"})), "success");
  EXPECT_EQ(calls(), Calls{kAddresses});
}

// ---- the list of computers ----

TEST_F(AccountUpkeepTest, TheListKeepsWhatTheServiceSawThroughAnOutageOfUnderNineHundredSeconds) {
  const std::string email = fresh_email();
  auto alpha_store = std::make_shared<FailingSecretStore>();
  auto alpha = found(alpha_store, email);
  auto bravo_store = std::make_shared<FailingSecretStore>();
  auto bravo = add_computer(*alpha, bravo_store, email, "bravo");
  // bravo reports ten ranked addresses among a name and loopback.
  std::vector<std::string> hosts = {"127.0.0.1", "bravo.example"};
  for (int i = 1; i <= 10; ++i) hosts.push_back("10.0.0." + std::to_string(i));
  ASSERT_TRUE(bravo->report_reach(47900, hosts));
  const std::uint64_t bravo_seen = fake_->now();
  std::vector<Address> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back(Address{"10.0.0." + std::to_string(i), 47900});

  const auto full = alpha->list_computers();
  ASSERT_EQ(full.size(), 2u);
  EXPECT_TRUE(full[0].this_one);
  EXPECT_EQ(full[0].member.name, "alpha");
  EXPECT_EQ(full[0].added, 1'800'000'000u);
  EXPECT_FALSE(full[1].this_one);
  EXPECT_EQ(full[1].member, Member::from_identity(bravo->identity(), "bravo", "windows"));
  EXPECT_EQ(full[1].last_seen, bravo_seen);
  EXPECT_EQ(full[1].reach, nine);

  std::vector<ListedComputer> members_alone = full;
  for (auto& computer : members_alone) {
    computer.last_seen.reset();
    computer.reach.clear();
  }
  struct Case {
    const char* what;
    std::chrono::seconds advance;
    std::optional<Fault> fault;  // none: the service answers
    bool cached;
  };
  const std::vector<Case> cases = {
      {"a failure at once", 0s, Fault::reply(500, ""), true},
      {"signed out by the service, 899 s after", 899s, Fault::reply(401, R"({"message":"Sign in first."})"), true},
      {"a failure at 900 s", 1s, Fault::reply(503, ""), false},
      {"the service back", 0s, std::nullopt, true},
      {"a failure 899 s after the new list", 899s, Fault::reply(500, ""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock_->advance(c.advance);
    if (c.fault) fake_->script("GET", "/api/v1/computers", *c.fault);
    fake_->clear_requests();
    auto listed = alpha->list_computers();
    EXPECT_EQ(calls(), Calls{kComputers});
    if (!c.fault) {
      // The fresh list has alpha's own visit just now.
      ASSERT_EQ(listed.size(), 2u);
      listed[0].last_seen = full[0].last_seen;
    }
    EXPECT_EQ(listed, c.cached ? full : members_alone);
  }
  EXPECT_EQ(stage_of(*alpha), "on-account") << "a failed listing never signs out";

  // Without a session only the members are listed and nothing is asked.
  ASSERT_TRUE(alpha_store->remove("service-session"));
  fake_->clear_requests();
  EXPECT_EQ(alpha->list_computers(), members_alone);
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(AccountUpkeepTest, OffTheAccountTheListIsEmpty) {
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  EXPECT_TRUE(flow->list_computers().empty());
  auto waiting = make_flow(std::make_shared<FailingSecretStore>());
  const std::string email = fresh_email();
  fake_->seed_account(email, AccountLog::new_root("acct-x", DeviceIdentity::generate(), "zulu", "windows", 5));
  ASSERT_TRUE(sign_in(*waiting, email));
  ASSERT_EQ(stage_of(*waiting), "waiting");
  fake_->clear_requests();
  EXPECT_TRUE(waiting->list_computers().empty());
  EXPECT_EQ(calls(), Calls{});
}

// ---- web tickets ----

TEST_F(AccountUpkeepTest, AWebTicketComesOnlyOnTheAccountAndNeverWaitsForTheTurn) {
  // Off the account: refused, nothing asked.
  auto outside = make_flow(std::make_shared<FailingSecretStore>());
  auto refused = outside->web_ticket(TicketRequest{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(describe(refused.error()), refusal("This computer isn't on the account."));
  EXPECT_EQ(calls(), Calls{});

  const std::string email = fresh_email();
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = found(store, email);
  auto other = add_computer(*flow, std::make_shared<FailingSecretStore>(), email, "bravo");
  fake_->set_relay_url("wss://relay.test/host");
  fake_->clear_requests();
  auto ticket = flow->web_ticket(TicketRequest{});
  ASSERT_TRUE(ticket.has_value());
  EXPECT_EQ(ticket->relay, "wss://relay.test/host");
  EXPECT_EQ(ticket->expires, fake_->now() + 60);
  EXPECT_FALSE(ticket->ticket.empty());
  EXPECT_EQ(calls(), Calls{kTickets});
  EXPECT_EQ(fake_->requests().at(0).body, R"({"end":"host"})");

  // While removing bravo waits on the service inside the turn, tickets,
  // reports and the list still answer.
  fake_->script("POST", "/api/v1/log", Fault::hold());
  fake_->clear_requests();
  std::thread step([&] { EXPECT_EQ(text_of(flow->remove_computer(other->identity().sign_key())), "success"); });
  ASSERT_TRUE(fake_->wait_for_requests(1));
  EXPECT_TRUE(flow->web_ticket(TicketRequest{}).has_value());
  EXPECT_TRUE(flow->report_reach(47900, {"10.0.0.2"}));
  EXPECT_EQ(flow->list_computers().size(), 2u);
  EXPECT_EQ(stage_of(*flow), "on-account");
  fake_->release_held();
  step.join();
  EXPECT_EQ(calls(), (Calls{kLog, kTickets, kAddresses, kComputers}));
  EXPECT_EQ(flow->list_computers().size(), 1u);

  // Without a session: SignedOut, and the flow stays as it was.
  ASSERT_TRUE(store->remove("service-session"));
  store->clear_writes();
  fake_->clear_requests();
  auto without = flow->web_ticket(TicketRequest{});
  ASSERT_FALSE(without.has_value());
  EXPECT_TRUE(without.error().is<ServiceError::SignedOut>());
  EXPECT_EQ(calls(), Calls{});
  EXPECT_EQ(stage_of(*flow), "on-account");
  EXPECT_TRUE(store->writes().empty());
}

// ---- removing a computer ----

TEST_F(AccountUpkeepTest, RemovingAComputerPutsItsRemovalOnTheLogAndItsNextRoundSignsItOut) {
  const std::string email = fresh_email();
  auto alpha = found(std::make_shared<FailingSecretStore>(), email);
  auto charlie_store = std::make_shared<FailingSecretStore>();
  auto charlie = add_computer(*alpha, charlie_store, email, "charlie");
  fake_->clear_requests();
  ASSERT_EQ(text_of(alpha->remove_computer(charlie->identity().sign_key())), "success");
  EXPECT_EQ(calls(), Calls{kLog});
  const AccountLog log = fake_->log_of(email);
  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(log.entries()[2].kind, Kind::remove);
  EXPECT_EQ(log.entries()[2].subjectSign, charlie->identity().sign_key());
  EXPECT_EQ(log.entries()[2].signer, alpha->identity().sign_key());
  EXPECT_EQ(alpha->stage().get_if<AccountStage::OnAccount>()->handle->log(), log);
  EXPECT_FALSE(log.is_member(charlie->identity().noise_public_key()));

  // Charlie learns it in its next round; alpha's round goes on as ever.
  expect_round_signs_out(*charlie, *charlie_store, kRemoved);
  EXPECT_EQ(text_of(alpha->tick()), "success");
  EXPECT_EQ(stage_of(*alpha), "on-account");
  EXPECT_EQ(fake_->log_of(email), log);
}

TEST_F(AccountUpkeepTest, RemovingFailsAfterTwoStaleAnswersWithOneFetchBetween) {
  const std::string email = fresh_email();
  auto alpha = found(std::make_shared<FailingSecretStore>(), email);
  auto charlie = add_computer(*alpha, std::make_shared<FailingSecretStore>(), email, "charlie");
  const std::string head = service_base64(fake_->log_of(email).head());
  const std::string stale = R"({"code":"stale","head":")" + head + R"(","message":"The log moved on."})";
  fake_->script("POST", "/api/v1/log", Fault::reply(409, stale));
  fake_->script("POST", "/api/v1/log", Fault::reply(409, stale));
  fake_->clear_requests();
  const auto result = alpha->remove_computer(charlie->identity().sign_key());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<ServiceError::Stale>()) << describe(result.error());
  EXPECT_EQ(calls(), (Calls{kLog, kUpdates, kLog}));
  EXPECT_TRUE(fake_->log_of(email).is_member(charlie->identity().noise_public_key()));
}

TEST_F(AccountUpkeepTest, RemovingNeedsTheAccountAndASession) {
  auto outside = make_flow(std::make_shared<FailingSecretStore>());
  EXPECT_EQ(text_of(outside->remove_computer(Key32{})), refusal("This computer isn't on the account."));
  EXPECT_EQ(text_of(outside->cancel_reset()), refusal("This computer isn't on the account."));
  for (const bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "remove" : "cancel-reset");
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = found(store, fresh_email());
    ASSERT_TRUE(store->remove("service-session"));
    fake_->clear_requests();
    // The store changed, so the turn reloads first: signed out at once.
    const auto result = remove ? flow->remove_computer(Key32{}) : flow->cancel_reset();
    EXPECT_EQ(text_of(result), refusal("This computer isn't on the account."));
    EXPECT_EQ(calls(), Calls{});
  }
}

// ---- starting again ----

TEST_F(AccountUpkeepTest, StartingAgainIsAStepOfAWaitingComputer) {
  const std::string sign_in_first = refusal("Sign in first.");
  {
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    EXPECT_EQ(text_of(flow->start_again()), sign_in_first) << "signed out";
    const std::string email = fresh_email();
    ASSERT_TRUE(flow->send_code(email, false));
    fake_->clear_requests();
    EXPECT_EQ(text_of(flow->start_again()), sign_in_first) << "code sent";
    ASSERT_TRUE(flow->enter_code(fake_->code_for(email).value_or("")));
    ASSERT_EQ(stage_of(*flow), "on-account");
    fake_->clear_requests();
    EXPECT_EQ(text_of(flow->start_again()), sign_in_first) << "on the account";
    EXPECT_EQ(calls(), Calls{});
  }
}

TEST_F(AccountUpkeepTest, AloneOnTheAccountTheResetIsDoneAtOnce) {
  // The account's only computer left it: nobody can let this one in.
  const std::string email = fresh_email();
  const DeviceIdentity zulu = DeviceIdentity::generate();
  AccountLog log = AccountLog::new_root("acct-" + email, zulu, "zulu", "windows", 5);
  ASSERT_TRUE(log.apply(log.sign_remove(zulu, zulu.sign_key(), 6)));
  fake_->seed_account(email, log);
  auto store = std::make_shared<FailingSecretStore>();
  auto flow = make_flow(store);
  ASSERT_TRUE(sign_in(*flow, email));
  ASSERT_EQ(stage_of(*flow), "waiting");
  fake_->clear_requests();
  ASSERT_EQ(text_of(flow->start_again()), "success");
  EXPECT_EQ(calls(), (Calls{kAccount, kReset}));
  EXPECT_EQ(stage_of(*flow), "on-account");
  const AccountLog fresh = fake_->log_of(email);
  ASSERT_EQ(fresh.entries().size(), 1u);
  EXPECT_EQ(fresh.entries()[0].kind, Kind::root);
  EXPECT_EQ(fresh.entries()[0].subjectSign, flow->identity().sign_key());
  EXPECT_EQ(fresh.entries()[0].at, clock_->unix_seconds());
  EXPECT_EQ(flow->stage().get_if<AccountStage::OnAccount>()->handle->log(), fresh);
  EXPECT_FALSE(load_under_way(*store).reset_asked);
  EXPECT_FALSE(load_under_way(*store).request.has_value());
}

TEST_F(AccountUpkeepTest, WithOthersOnTheAccountTheResetWaitsAndCanBeStopped) {
  const std::string email = fresh_email();
  auto alpha_store = std::make_shared<FailingSecretStore>();
  auto alpha = found(alpha_store, email);
  const auto alpha_token = [&] { return load_session_token(*alpha_store).value_or(""); };

  auto store = std::make_shared<FailingSecretStore>();
  auto newcomer = make_flow(store, "yankee");
  ASSERT_TRUE(sign_in(*newcomer, email));
  ASSERT_EQ(stage_of(*newcomer), "waiting");
  const auto request = load_under_way(*store).request;
  ASSERT_TRUE(request.has_value());

  fake_->clear_requests();
  ASSERT_EQ(text_of(newcomer->start_again()), "success");
  EXPECT_EQ(calls(), (Calls{kAccount, kReset}));
  EXPECT_EQ(stage_of(*newcomer), "waiting");
  EXPECT_FALSE(newcomer->pending_reset().has_value()) << "the due time is not kept";
  EXPECT_TRUE(load_under_way(*store).reset_asked);
  EXPECT_EQ(load_under_way(*store).request, request);
  EXPECT_FALSE(store->holds("service-head"));

  // The account's computer sees the pending reset and stops it; asked again
  // with nothing pending, it still asks the service.
  auto updates = client()->get_updates(alpha_token(), std::nullopt);
  ASSERT_TRUE(updates.has_value());
  ASSERT_TRUE(updates->reset.has_value());
  EXPECT_EQ(updates->reset->requestedBy, (Requester{"yankee", "windows"}));
  EXPECT_EQ(updates->reset->due, fake_->now() + 86'400);
  fake_->clear_requests();
  EXPECT_EQ(text_of(alpha->cancel_reset()), "success");
  EXPECT_FALSE(alpha->pending_reset().has_value());
  EXPECT_FALSE(client()->get_updates(alpha_token(), std::nullopt)->reset.has_value());
  fake_->clear_requests();
  const auto again = alpha->cancel_reset();
  EXPECT_EQ(calls(), Calls{kCancelReset});
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().is<ServiceError::Refused>());

  // Asked again and left to run, while the join request lapses: the waiting
  // computer keeps waiting until the reset is due; then the fresh root is
  // its own to take back, and it is alone on the account.
  ASSERT_TRUE(newcomer->start_again());
  fake_->advance(601);
  EXPECT_TRUE(newcomer->tick());
  EXPECT_EQ(stage_of(*newcomer), "waiting");
  EXPECT_TRUE(load_under_way(*store).reset_asked);
  fake_->advance(86'400);
  EXPECT_EQ(fake_->log_of(email).entries().size(), 1u);
  EXPECT_EQ(fake_->log_of(email).entries()[0].subjectSign, newcomer->identity().sign_key());
  // Without its own request the next round asks afresh and finds the root.
  ASSERT_TRUE(store->remove("service-under-way"));
  fake_->clear_requests();
  ASSERT_EQ(text_of(newcomer->tick()), "success");
  EXPECT_EQ(stage_of(*newcomer), "on-account");
  const auto listed = newcomer->list_computers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].this_one);
}

TEST_F(AccountUpkeepTest, TheOthersSeeTheResetInTheirRoundsAndLeaveWhenItIsDone) {
  const std::string email = fresh_email();
  auto alpha_store = std::make_shared<FailingSecretStore>();
  auto alpha = found(alpha_store, email);
  auto bravo_store = std::make_shared<FailingSecretStore>();
  auto bravo = add_computer(*alpha, bravo_store, email, "bravo");
  auto yankee_store = std::make_shared<FailingSecretStore>();
  auto yankee = make_flow(yankee_store, "yankee");
  ASSERT_TRUE(sign_in(*yankee, email));
  ASSERT_EQ(stage_of(*yankee), "waiting");

  ASSERT_EQ(text_of(yankee->start_again()), "success");
  const PendingReset asked{Requester{"yankee", "windows"}, fake_->now() + 86'400};
  for (AccountFlow* other : {alpha.get(), bravo.get()}) {
    EXPECT_FALSE(other->pending_reset().has_value()) << "known only from a round";
    ASSERT_EQ(text_of(other->tick()), "success");
    EXPECT_EQ(other->pending_reset(), asked);
  }

  // Bravo stops it; alpha still shows it until its next round.
  ASSERT_EQ(text_of(bravo->cancel_reset()), "success");
  EXPECT_FALSE(bravo->pending_reset().has_value());
  EXPECT_EQ(alpha->pending_reset(), asked);
  ASSERT_EQ(text_of(alpha->tick()), "success");
  EXPECT_FALSE(alpha->pending_reset().has_value());
  // The waiting computer learns that its reset was stopped.
  ASSERT_EQ(text_of(yankee->tick()), "success");
  EXPECT_EQ(stage_of(*yankee), "waiting");
  EXPECT_FALSE(load_under_way(*yankee_store).reset_asked);

  // Asked again and left to run: when it is due, both others leave with the
  // note and the waiting computer takes its own root back, alone.
  ASSERT_EQ(text_of(yankee->start_again()), "success");
  ASSERT_EQ(text_of(alpha->tick()), "success");
  ASSERT_TRUE(alpha->pending_reset().has_value());
  fake_->advance(86'400);
  {
    SCOPED_TRACE("alpha");
    expect_round_signs_out(*alpha, *alpha_store, kStartedAgain);
  }
  {
    SCOPED_TRACE("bravo");
    expect_round_signs_out(*bravo, *bravo_store, kStartedAgain);
  }
  ASSERT_EQ(text_of(yankee->tick()), "success");
  EXPECT_EQ(stage_of(*yankee), "on-account");
  const auto listed = yankee->list_computers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].this_one);
  EXPECT_EQ(yankee->stage().get_if<AccountStage::OnAccount>()->handle->log(), fake_->log_of(email));
  EXPECT_FALSE(load_under_way(*yankee_store).reset_asked);
}

TEST_F(AccountUpkeepTest, StartingAgainForgetsTheStoredHeadOnlyAfterTheAccountIsKnown) {
  enum class Failing { account, head, reset };
  struct Case {
    const char* what;
    Failing failing;
    std::string result;
    Calls calls;
    bool head_kept;
  };
  const std::vector<Case> cases = {
      {"the account cannot be had", Failing::account, describe(ServiceError::unreachable()), {kAccount}, true},
      {"the head cannot be forgotten", Failing::head,
       describe(ServiceError::Refused{0, "not-kept", "Pavrel couldn't keep this computer's sign-in: disk full"}),
       {kAccount}, true},
      {"the reset is refused", Failing::reset, describe(ServiceError::unreachable()), {kAccount, kReset}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string email = fresh_email();
    fake_->seed_account(email, AccountLog::new_root("acct-z", DeviceIdentity::generate(), "zulu", "windows", 5));
    auto store = std::make_shared<FailingSecretStore>();
    auto flow = make_flow(store);
    ASSERT_TRUE(sign_in(*flow, email));
    Hash32 head{};
    head.fill(3);
    ASSERT_TRUE(store->store("service-head", head));
    switch (c.failing) {
      case Failing::account:
        fake_->script("GET", "/api/v1/account", Fault::reply(500, ""));
        break;
      case Failing::head:
        store->fail(Op::remove, "service-head", "disk full");
        break;
      case Failing::reset:
        fake_->script("POST", "/api/v1/reset", Fault::reply(500, ""));
        break;
    }
    fake_->clear_requests();
    EXPECT_EQ(text_of(flow->start_again()), c.result);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(store->holds("service-head"), c.head_kept);
    EXPECT_EQ(stage_of(*flow), "waiting");
    EXPECT_FALSE(load_under_way(*store).reset_asked);
    EXPECT_FALSE(client()->get_updates(load_session_token(*store).value_or(""), std::nullopt)->reset.has_value());
  }
}

}  // namespace
}  // namespace pavrel::account_upkeep_test
