// The host server's accept loops and its stop, with real sockets on
// 127.0.0.1 and ::1: the start-up limit and each address's share of it,
// and how a stop ends sessions that do and that do not end by themselves.

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/platform_hold.hpp"
#include "pavrel/core/os/socket.hpp"

namespace pavrel::host_server_test {
namespace {

using namespace std::chrono_literals;
using testing::HostHarness;
using testing::TestViewer;

os::SocketAddress loopback(std::uint16_t port) {
  const std::array<std::uint8_t, 4> ip{127, 0, 0, 1};
  return os::socket_address(ip, port);
}

std::size_t entered(const HostHarness& host) { return host.server->registry()->lock()->entries.size(); }

// Whether the host ended this raw connection: end of stream or a reset.
bool ended_by_host(os::Socket& socket) {
  std::array<std::uint8_t, 16> buffer{};
  auto got = socket.read(buffer);
  return !got || *got == 0;
}

// On a clock that never moves, a stop that waited its second would never
// return.
TEST(HostServer, StopWithoutConnectionsSkipsTheWait) {
  for (const bool had_one : {false, true}) {
    SCOPED_TRACE(had_one ? "one came and went" : "none came");
    HostHarness host(std::make_shared<ManualClock>());
    host.start();
    if (had_one) {
      auto viewer = testing::connect_viewer(host);
      ASSERT_NE(viewer, nullptr);
      viewer.reset();
      ASSERT_TRUE(host.recorder.wait_for(2));  // connected and left
      ASSERT_TRUE(testing::eventually([&] { return entered(host) == 0; }, "the connection to leave the registry"));
    }
    host.server->stop("Sharing stopped.");
    EXPECT_EQ(entered(host), 0u);
  }
}

TEST(HostServer, ASessionThatDoesNotEndHasItsSocketShutAfterASecond) {
  // The session is stuck in the platform at its first look at the lock.
  testing::PlatformHold hold("is_locked");
  auto clock = std::make_shared<ManualClock>();
  HostHarness host(clock);
  host.platform->set_on_call(hold.hook());
  host.start();
  auto viewer = testing::connect_viewer(host);
  // Joined only once the hold is let go: the stop waits for the session.
  std::jthread stopping;
  const testing::PlatformHold::Guard release{hold};
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(hold.held_up());
  stopping = std::jthread([&] { host.server->stop("Sharing stopped."); });
  ASSERT_TRUE(clock->wait_for_waiters(1, testing::kPatience)) << "gave up waiting for the stop to wait its second";
  EXPECT_TRUE(viewer->received().empty());
  clock->advance(1s);
  ASSERT_TRUE(viewer->wait_closed()) << "the socket was shut";
  hold.let_go();
  stopping.join();  // and the connection thread was joined
  EXPECT_EQ(entered(host), 0u);
  for (const auto& message : viewer->received()) EXPECT_FALSE(message.is<ControlMessage::Bye>());
}

// Strangers that never finish the handshake hold at most 4 places for
// their address: an admitted viewer is not among them and goes on being
// served, one beyond the 4 is closed at once, a viewer from another address
// gets its hello at once, while the web listener counts its own; the places
// come free at the handshake deadline. The deadline runs on a clock of the
// test's own: on the real one, a loaded machine could let the strangers'
// time run out before the test had seen them hold their places.
TEST(HostServer, StrangersOnOneAddressCannotHoldEveryStartUpPlace) {
  auto clock = std::make_shared<ManualClock>();
  HostHarness host(clock);
  host.options.handshake_timeout = 10s;
  host.start(/*with_web=*/true);
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);
  // The host attached the viewer, which gives its start-up place back,
  // before it said hello: once the viewer has its hello, the place is free
  // for a stranger (and for the viewer's own next connection).
  {
    auto state = host.server->registry()->lock();
    ASSERT_EQ(state->entries.size(), 1u);
    ASSERT_TRUE(state->entries.begin()->second.inbox.has_value()) << "greeted before it was attached";
  }

  constexpr std::uint32_t kStrangers = 40;
  static_assert(kStrangers > kStartupLimit);
  std::vector<os::Socket> silent;
  for (std::uint32_t i = 0; i < kStrangers; ++i) {
    auto socket = os::Socket::connect(loopback(host.address().port), 10s);
    ASSERT_TRUE(socket.has_value()) << socket.error().message();
    ASSERT_TRUE(socket->set_read_timeout(testing::kPatience).has_value());
    silent.push_back(std::move(*socket));
  }
  ASSERT_TRUE(testing::eventually([&] { return entered(host) == 1 + AddressPlaces::kPerAddress; },
                                  "the viewer and one address's share of strangers to be entered"));

  ASSERT_TRUE(viewer->send(ControlMessage::ListWindows{}));
  EXPECT_TRUE(viewer->wait_for<ControlMessage::WindowList>().has_value());

  // The accept loop takes connections in order: once this one is served,
  // every stranger before it was kept or closed.
  auto other = TestViewer::connect(Address{"::1", host.address().port}, testing::kSecondViewer);
  ASSERT_TRUE(other.has_value()) << other.error().message();
  ASSERT_TRUE((*other)->send(ControlMessage::ListWindows{}));
  EXPECT_TRUE((*other)->wait_for<ControlMessage::WindowList>().has_value());
  EXPECT_EQ(entered(host), 2 + AddressPlaces::kPerAddress) << "no stranger beyond the 4 was entered";
  other->reset();
  // Accepted in the order they connected: the first 4 hold the places.
  for (std::uint32_t i = AddressPlaces::kPerAddress; i < kStrangers; ++i) {
    EXPECT_TRUE(ended_by_host(silent[i])) << "stranger " << i;
  }

  // The web listener is served meanwhile: a computer that comes that way is
  // told it may not, rather than closed without a word.
  auto on_web = TestViewer::connect(host.web_address());
  ASSERT_FALSE(on_web.has_value());
  EXPECT_EQ(on_web.error(), ConnectionError(ConnectionError::Bye{"Only a web browser comes this way."}));

  // The first 4 hold their places until their time runs out.
  clock->advance(10s);
  for (std::uint32_t i = 0; i < AddressPlaces::kPerAddress; ++i) EXPECT_TRUE(ended_by_host(silent[i]));
  auto later = testing::connect_viewer(host, testing::kSecondViewer);
  ASSERT_NE(later, nullptr);
  ASSERT_TRUE(later->send(ControlMessage::ListWindows{}));
  EXPECT_TRUE(later->wait_for<ControlMessage::WindowList>().has_value());
}

}  // namespace
}  // namespace pavrel::host_server_test
