// The port walk's decisions over a scripted "try this port" step, and the
// real listeners on this machine's sockets.

#include "pavrel/core/host/host_listeners.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pavrel/core/os/ip_address.hpp"

namespace pavrel::host_listeners_test {
namespace {

using os::ListenFamily;

// What the scripted step made: a listener of that family on that port.
struct Made {
  ListenFamily family;
  std::uint16_t port;
  bool operator==(const Made&) const = default;
};

enum class Answer { ok, in_use, missing, listen_fails };

struct Tried {
  ListenFamily family;
  std::uint16_t port;
  bool operator==(const Tried&) const = default;
};

std::string family_text(ListenFamily family) { return family == ListenFamily::ipv4 ? "v4" : "v6"; }

TEST(PortWalk, TriesEachPortInOrderAndFallsBackOnlyWhenItShould) {
  struct Case {
    const char* name;
    std::uint16_t first;
    // The answer for (family, port); anything not listed is in use.
    std::map<std::pair<ListenFamily, std::uint16_t>, Answer> answers;
    std::vector<Tried> tried;
    std::optional<Made> made;  // none: the walk fails
    std::string error;         // the failure's text when it fails
  };
  const auto v6 = ListenFamily::ipv6_dual_stack;
  const auto v4 = ListenFamily::ipv4;
  const Case cases[] = {
      {"the first port is free", 47900, {{{v6, 47900}, Answer::ok}}, {{v6, 47900}}, Made{v6, 47900}, ""},
      {"two ports taken, the third used",
       47900,
       {{{v6, 47902}, Answer::ok}},
       {{v6, 47900}, {v6, 47901}, {v6, 47902}},
       Made{v6, 47902},
       ""},
      {"IPv6 in use: no IPv4 on that port",
       1000,
       {{{v6, 1000}, Answer::in_use}, {{v4, 1000}, Answer::ok}, {{v6, 1001}, Answer::ok}},
       {{v6, 1000}, {v6, 1001}},
       Made{v6, 1001},
       ""},
      {"IPv6 missing: IPv4 on the same port",
       1000,
       {{{v6, 1000}, Answer::missing}, {{v4, 1000}, Answer::ok}},
       {{v6, 1000}, {v4, 1000}},
       Made{v4, 1000},
       ""},
      {"IPv6 bound but listen failed: no IPv4, next port",
       1000,
       {{{v6, 1000}, Answer::listen_fails}, {{v4, 1000}, Answer::ok}, {{v6, 1001}, Answer::ok}},
       {{v6, 1000}, {v6, 1001}},
       Made{v6, 1001},
       ""},
      {"IPv4 listen failing moves on too",
       1000,
       {{{v6, 1000}, Answer::missing}, {{v4, 1000}, Answer::listen_fails}, {{v6, 1001}, Answer::missing},
        {{v4, 1001}, Answer::ok}},
       {{v6, 1000}, {v4, 1000}, {v6, 1001}, {v4, 1001}},
       Made{v4, 1001},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tried> tried;
    auto made = walk_ports<Made>(c.first, [&](ListenFamily family, std::uint16_t port)
                                               -> std::expected<Made, os::ListenFailure> {
      tried.push_back({family, port});
      const auto found = c.answers.find({family, port});
      const Answer answer = found == c.answers.end() ? Answer::in_use : found->second;
      const std::string what = family_text(family) + " " + std::to_string(port);
      switch (answer) {
        case Answer::ok:
          return Made{family, port};
        case Answer::in_use:
          return std::unexpected(os::ListenFailure{{IoKind::Other, "in use " + what, 98}, true, false});
        case Answer::missing:
          return std::unexpected(os::ListenFailure{{IoKind::Other, "missing " + what, 97}, false, false});
        case Answer::listen_fails:
          return std::unexpected(os::ListenFailure{{IoKind::Other, "listen " + what, 22}, false, true});
      }
      return std::unexpected(os::ListenFailure{});
    });
    EXPECT_EQ(tried, c.tried);
    ASSERT_EQ(made.has_value(), c.made.has_value());
    if (made) {
      EXPECT_EQ(*made, *c.made);
    }
  }
}

// Which ports a walk that finds every port in use tries, and the error it
// gives: the last try's.
TEST(PortWalk, AllInUseEndsAtTheLastPortWithItsError) {
  struct Case {
    std::uint16_t first;
    std::vector<std::uint16_t> ports;
    bool ipv6_missing;  // IPv4 is tried too, and its failure is the one kept
    std::string error;
  };
  const Case cases[] = {
      {47900, {47900, 47901, 47902, 47903, 47904, 47905, 47906, 47907, 47908, 47909, 47910}, false, "v6 47910"},
      {65530, {65530, 65531, 65532, 65533, 65534, 65535}, false, "v6 65535"},
      {65535, {65535}, false, "v6 65535"},
      {65535, {65535}, true, "v4 65535"},
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, "v6 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<std::uint16_t> ports;
    auto made = walk_ports<Made>(c.first, [&](ListenFamily family, std::uint16_t port)
                                               -> std::expected<Made, os::ListenFailure> {
      const std::string what = family_text(family) + " " + std::to_string(port);
      if (family == ListenFamily::ipv6_dual_stack) ports.push_back(port);
      if (family == ListenFamily::ipv6_dual_stack && c.ipv6_missing) {
        return std::unexpected(os::ListenFailure{{IoKind::Other, what, 97}, false, false});
      }
      return std::unexpected(os::ListenFailure{{IoKind::Other, what, 98}, true, false});
    });
    EXPECT_EQ(ports, c.ports);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().text, c.error);
  }
}

// A port the system chose, free when asked (another run may take it later:
// the walk then moves on, which the tests allow for).
std::uint16_t free_port() {
  auto probe = os::Listener::open_any(ListenFamily::ipv4, 0);
  EXPECT_TRUE(probe.has_value());
  return probe ? *probe->local_port() : 0;
}

TEST(HostListeners, TakenPortsAreSkipped) {
  // Two ports held by IPv4 listeners on every address: the dual-stack
  // listener cannot take them either.
  std::optional<os::Listener> held[2];
  std::uint16_t first = 0;
  for (int attempt = 0; attempt < 20 && !held[1]; ++attempt) {
    first = free_port();
    if (first == 0 || first > 65000) continue;
    auto a = os::Listener::open_any(ListenFamily::ipv4, first);
    auto b = os::Listener::open_any(ListenFamily::ipv4, static_cast<std::uint16_t>(first + 1));
    if (a && b) {
      held[0].emplace(std::move(*a));
      held[1].emplace(std::move(*b));
    }
  }
  ASSERT_TRUE(held[1].has_value());
  auto listeners = bind_host_listener(first);
  ASSERT_TRUE(listeners.has_value()) << listeners.error().message();
  EXPECT_GE(listeners->port(), first + 2);
  EXPECT_LE(listeners->port(), last_port_from(first));
  EXPECT_FALSE(listeners->web_address().has_value());
}

TEST(HostListeners, WebListenerIsOnLoopbackAndReplacedByANewOne) {
  auto listeners = bind_host_listener(free_port());
  ASSERT_TRUE(listeners.has_value()) << listeners.error().message();
  auto with_web = std::move(*listeners).add_web_listener();
  ASSERT_TRUE(with_web.has_value()) << with_web.error().message();
  const auto first = with_web->web_address();
  ASSERT_TRUE(first.has_value());
  const auto first_ip = os::ip_and_port(*first);
  ASSERT_TRUE(first_ip.has_value());
  EXPECT_EQ(first_ip->ip, (std::vector<std::uint8_t>{127, 0, 0, 1}));
  EXPECT_NE(first_ip->port, 0);

  auto again = std::move(*with_web).add_web_listener();
  ASSERT_TRUE(again.has_value()) << again.error().message();
  const auto second_ip = os::ip_and_port(*again->web_address());
  ASSERT_TRUE(second_ip.has_value());
  EXPECT_EQ(second_ip->ip, (std::vector<std::uint8_t>{127, 0, 0, 1}));
  // The first one is closed: nothing answers there any more.
  auto reached = os::Socket::connect(*first, std::chrono::seconds(5));
  EXPECT_FALSE(reached.has_value());
  EXPECT_NE(again->port(), 0);
}

TEST(HostListeners, AnIpv4PeerReachesTheNetworkListener) {
  auto listeners = bind_host_listener(free_port());
  ASSERT_TRUE(listeners.has_value()) << listeners.error().message();
  const std::array<std::uint8_t, 4> loopback{127, 0, 0, 1};
  auto peer = os::Socket::connect(os::socket_address(loopback, listeners->port()), std::chrono::seconds(10));
  ASSERT_TRUE(peer.has_value()) << peer.error().message();
  auto accepted = listeners->lan.accept();
  EXPECT_TRUE(accepted.has_value()) << accepted.error().message();
}

TEST(HostListeners, NonBlockingAcceptTellsNothingWaitingApart) {
  auto listeners = bind_host_listener(free_port());
  ASSERT_TRUE(listeners.has_value());
  ASSERT_TRUE(listeners->lan.set_nonblocking().has_value());
  auto nothing = listeners->lan.accept();
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().kind, IoKind::WouldBlock);
}

}  // namespace
}  // namespace pavrel::host_listeners_test
