// The relay client fed by an account flow: the tickets the account service
// hands the flow open the waiting connection and every pair connection at a
// real relay, and the flow's failures lead to the relay client's delays (a
// refusal waits long, an unreachable service backs off). The account
// service and the relay are the fakes on loopback; the relay client's waits
// are on a manual clock.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/fake_relay.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/secret_store.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/core/relay/relay_client.hpp"
#include "pavrel/testing/relay_clock_watch.hpp"
#include "pavrel/app/flow_ticket_source.hpp"

namespace pavrel::relay_account_tickets_test {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::Fault;

constexpr const char* kTickets = "/api/v1/web/tickets";

std::string pair_text(char fill) { return std::string(40, fill); }
std::string notice(const std::string& pair) { return R"({"pair":")" + pair + R"("})"; }

class RelayAccountTicketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.set_relay_url(relay_.base_url());
    service_.set_ticket_issuer([this] { return relay_.issue_ticket(); });
  }
  void TearDown() override { client_.stop(); }

  std::shared_ptr<AccountFlow> make_flow(const std::shared_ptr<SecretStore>& store) {
    auto made = AccountFlow::create(
        AccountServiceClient::create(service_.base_url(),
                                     {std::chrono::seconds(10), testing::loopback_certificate().certificate_pem}),
        store, "alpha", "windows", std::make_shared<ManualClock>(1'800'000'000));
    EXPECT_TRUE(made.has_value());
    return made.value_or(nullptr);
  }

  std::shared_ptr<AccountFlow> flow_on_account(const std::shared_ptr<SecretStore>& store) {
    auto flow = make_flow(store);
    const std::string email = "relay" + std::to_string(++emails_) + "@example.test";
    EXPECT_TRUE(flow->send_code(email, false));
    EXPECT_TRUE(flow->enter_code(service_.code_for(email).value_or("")));
    EXPECT_TRUE(flow->stage().is<AccountStage::OnAccount>());
    return flow;
  }

  void start(std::shared_ptr<AccountFlow> flow) {
    RelayClientTestOptions options = waits_.options(clock_, 0);
    options.trusted_certificate_pem = testing::loopback_certificate().certificate_pem;
    client_ = start_relay_client(std::make_shared<app::FlowTicketSource>(std::move(flow)),
                                 *web_.local_address(), std::move(options));
  }

  // Moves the relay client's clock on once its wait for `by` has begun.
  void advance(nanoseconds by) {
    const Clock::Instant target = clock_->now() + by;
    ASSERT_TRUE(waits_.wait_for_deadlines(target, 1));
    clock_->advance(by);
  }

  std::size_t accepted_waits() const {
    std::size_t count = 0;
    for (const auto& u : relay_.upgrades()) count += u.accepted && u.target == "/relay/wait" ? 1 : 0;
    return count;
  }

  std::size_t ticket_calls() const {
    std::size_t count = 0;
    for (const auto& r : service_.requests()) count += r.method == "POST" && r.target == kTickets ? 1 : 0;
    return count;
  }

  testing::FakeAccountService service_;
  testing::FakeRelay relay_;
  static constexpr std::array<std::uint8_t, 4> kLoopback{127, 0, 0, 1};
  // Stands in for the host's web listener; nothing here connects to it.
  os::Listener web_ = *os::Listener::bind(os::socket_address(kLoopback, 0));
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  testing::RelayClockWatch waits_;
  RelayClient client_;
  int emails_ = 0;
};

TEST_F(RelayAccountTicketsTest, TheServicesTicketsOpenTheWaitAndEachPairAtTheRelay) {
  auto flow = flow_on_account(std::make_shared<MemorySecretStore>());
  service_.clear_requests();
  start(flow);
  ASSERT_TRUE(relay_.wait_for_accepted_waits(1));
  relay_.send_on_wait(notice(pair_text('c')));
  ASSERT_TRUE(relay_.wait_for_pairs(1));

  const auto upgrades = relay_.upgrades();
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_EQ(upgrades[0].target, "/relay/wait");
  EXPECT_EQ(upgrades[1].target, "/relay/pair/" + pair_text('c'));
  EXPECT_TRUE(upgrades[0].accepted && upgrades[1].accepted);
  // One ticket for each connection, each asked for as a host.
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method + " " + request.target, std::string("POST ") + kTickets);
    EXPECT_EQ(request.body, R"({"end":"host"})");
  }
  EXPECT_TRUE(flow->stage().is<AccountStage::OnAccount>());
}

TEST_F(RelayAccountTicketsTest, TheFlowsFailuresLeadToTheRelayClientsDelays) {
  struct Case {
    const char* what;
    Fault first;  // the service's answer to the first ticket request
    nanoseconds delay;
  };
  const std::vector<Case> cases = {
      {"the service unreachable", Fault::reply(500, ""), seconds(4)},
      {"the service refusing", Fault::reply(403, R"({"code":"no-web","message":"Not for you."})"), seconds(300)},
      {"the session ended at the service", Fault::reply(401, R"({"message":"Sign in first."})"), seconds(300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto flow = flow_on_account(std::make_shared<MemorySecretStore>());
    service_.script("POST", kTickets, c.first);
    service_.clear_requests();
    const std::size_t before = relay_.upgrades().size();
    const std::size_t accepted = accepted_waits();
    start(flow);
    EXPECT_TRUE(waits_.wait_for_delay(c.delay));
    EXPECT_EQ(ticket_calls(), 1u);
    EXPECT_EQ(relay_.upgrades().size(), before) << "nothing reaches the relay without a ticket";
    // A failure the flow got from the service changes nothing in the flow,
    // and the next attempt's ticket is taken.
    EXPECT_TRUE(flow->stage().is<AccountStage::OnAccount>());
    advance(c.delay);
    ASSERT_TRUE(relay_.wait_for_accepted_waits(accepted + 1));
    client_.stop();
    waits_.clear();
  }
}

TEST_F(RelayAccountTicketsTest, OffTheAccountOrWithoutASessionTheFlowRefusesAndTheServiceIsNotAsked) {
  const std::vector<std::string> cases = {"signed out", "on the account without a session"};
  for (const auto& what : cases) {
    SCOPED_TRACE(what);
    std::shared_ptr<AccountFlow> flow;
    if (what == "signed out") {
      flow = make_flow(std::make_shared<MemorySecretStore>());
    } else {
      auto store = std::make_shared<MemorySecretStore>();
      flow = flow_on_account(store);
      ASSERT_TRUE(store->remove("service-session"));
    }
    service_.clear_requests();
    start(flow);
    EXPECT_TRUE(waits_.wait_for_delay(seconds(300)));
    EXPECT_EQ(service_.requests().size(), 0u);
    EXPECT_TRUE(relay_.upgrades().empty());
    client_.stop();
    waits_.clear();
  }
}

}  // namespace
}  // namespace pavrel::relay_account_tickets_test
