// The sessions one admitted computer holds at once on a real host server:
// one past the bound is told why and let go, another computer is served
// meanwhile, and a place comes free when a session of the computer ends.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pavrel/core/host/host_connection.hpp"
#include "pavrel/testing/host_harness.hpp"

namespace pavrel::host_connection_limit_test {
namespace {

using testing::HostHarness;
using testing::TestViewer;

std::size_t entered(const HostHarness& host) { return host.server->registry()->lock()->entries.size(); }

// Waits until the registry holds `count` connections: a connection leaves
// it only after its session has ended and given its places back.
bool wait_entered(const HostHarness& host, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  while (entered(host) != count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Whether the viewer's session is served: its list is answered.
bool served(TestViewer& viewer) {
  return viewer.send(ControlMessage::ListWindows{}) && viewer.wait_for<ControlMessage::WindowList>().has_value();
}

TEST(HostConnectionLimit, OneComputerHoldsAtMostItsBoundOfSessions) {
  HostHarness host;
  host.options.bounds.sessions_per_computer = 2;
  host.start();
  auto first = testing::connect_viewer(host);
  auto second = testing::connect_viewer(host);
  ASSERT_TRUE(first && second);

  auto third = TestViewer::connect(host.address());
  ASSERT_FALSE(third.has_value()) << "a third session of one computer was admitted";
  EXPECT_EQ(third.error(), ConnectionError(ConnectionError::Bye{kTooManyFromOneComputer}));

  // Another computer counts its own; the first computer's two are served on.
  auto other = testing::connect_viewer(host, testing::kSecondViewer);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(served(*other));
  EXPECT_TRUE(served(*first));
  EXPECT_TRUE(served(*second));

  // A session that ends gives its place back.
  first.reset();
  ASSERT_TRUE(wait_entered(host, 2)) << "the first session and the refused one never left the registry";
  auto again = testing::connect_viewer(host);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(served(*again));
}

}  // namespace
}  // namespace pavrel::host_connection_limit_test
