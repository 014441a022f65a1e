// A browser's road end to end: the real host server with the web allowed,
// the relay client, the fake relay, and a viewer session on the relay's
// browser port that reaches the host session behind the web listener.

#include <gtest/gtest.h>

#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/fake_relay.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/core/relay/relay_client.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::relay_bridge_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeRelay;

constexpr std::uint8_t kBrowser = 5;

// The harness's account with a browser signed in as one of its members.
AccountLog log_with_browser() {
  AccountLog log = testing::harness_log();
  (void)log.apply(log.sign_add(testing::identity(testing::kRootComputer),
                               Member::from_identity(testing::identity(kBrowser), "Browser", "web"), 1'700'000'004));
  return log;
}

class KnownTickets final : public WebTicketSource {
 public:
  explicit KnownTickets(FakeRelay& relay) : relay_(relay) {}
  ServiceResult<Ticket> ticket(const TicketRequest&) override {
    return Ticket{relay_.issue_ticket(), relay_.base_url(), 0};
  }

 private:
  FakeRelay& relay_;
};

os::SocketAddress web_socket_address(const testing::HostHarness& host) {
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  return os::socket_address(loopback, host.web_address().port);
}

struct Road {
  testing::HostHarness host;
  FakeRelay relay;
  RelayClient client;

  Road() {
    host.account = testing::handle_for(testing::identity(testing::kHostComputer), log_with_browser());
    host.options.allow_web = true;
    host.start(/*with_web=*/true);
    RelayClientTestOptions options;
    options.trusted_certificate_pem = testing::loopback_certificate().certificate_pem;
    client = start_relay_client(std::make_shared<KnownTickets>(relay), web_socket_address(host), std::move(options));
  }

  // A viewer session that comes the browser's way: a notice at the relay,
  // then a connection to its browser port.
  ConnResult<Session> open_through_relay(std::uint8_t computer, const std::string& pair) {
    EXPECT_TRUE(relay.wait_for_accepted_waits(1));
    relay.send_on_wait(R"({"pair":")" + pair + R"("})");
    auto account = testing::handle_for(testing::identity(computer), log_with_browser());
    accounts.push_back(account);
    PeerOptions options;
    options.name = "Browser";
    options.id = "browser-id";
    options.session_timeout = testing::kPatience;
    return Session::open(Address{"127.0.0.1", relay.browser_port()}, *account, options);
  }

  std::vector<std::shared_ptr<AccountHandle>> accounts;
};

TEST(RelayBridge, ABrowserReachesTheHostSessionThroughTheRelay) {
  Road road;
  auto session = road.open_through_relay(kBrowser, std::string(40, 'a'));
  ASSERT_TRUE(session.has_value()) << session.error().message();
  EXPECT_EQ(session->host_hello().machineName, "Desk");
  ASSERT_TRUE(session->send(ControlMessage::ListWindows{}).has_value());
  ASSERT_TRUE(session->set_read_timeout(testing::kPatience).has_value());
  for (;;) {
    auto incoming = session->receive();
    ASSERT_TRUE(incoming.has_value()) << incoming.error().message();
    const auto* control = incoming->get_if<IncomingKinds::Control>();
    if (control != nullptr && control->message.is<ControlMessage::WindowList>()) {
      break;
    }
  }
}

TEST(RelayBridge, AnotherPlatformIsToldOnlyBrowsersComeThisWay) {
  Road road;
  auto session = road.open_through_relay(testing::kFirstViewer, std::string(40, 'b'));
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), ConnectionError(ConnectionError::Bye{"Only a web browser comes this way."}));
}

}  // namespace
}  // namespace pavrel::relay_bridge_test
