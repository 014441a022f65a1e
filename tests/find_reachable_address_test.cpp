// Probing another computer's addresses over real TCP on loopback.

#include <gtest/gtest.h>

#include "pavrel/core/host/reachable_addresses.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

namespace pavrel::find_reachable_address_test {
namespace {

using namespace std::chrono_literals;

// Longer than any test may run: an answer that waited for it would hang.
constexpr auto kNeverWaited = std::chrono::hours(1);

// A loopback address that refuses connections: nobody can listen on port 0,
// so no test running beside this one answers there, as one could on a port
// freed a moment ago.
Address closed_port(const std::string& ip = "127.0.0.1") { return Address{ip, 0}; }

// Nothing to probe: the answer comes at once, and no probe thread starts.
TEST(FindReachableAddress, NothingToProbeAnswersNoneWithoutAThread) {
  const std::vector<std::vector<Address>> lists{{}, {{"desk.local", 47900}, {"localhost", 47900}}};
  for (const auto& addresses : lists) {
    OwnedThreads probes("probes");
    EXPECT_EQ(find_reachable_address(addresses, kNeverWaited, probes), std::nullopt);
    EXPECT_EQ(probes.size(), 0u);
  }
}

TEST(FindReachableAddress, GivesTheEntryThatAnswers) {
  auto open = testing::listen_on("127.0.0.1");
  ASSERT_TRUE(open.has_value());
  auto v6 = testing::listen_on("::1");
  struct Case {
    const char* name;
    std::vector<Address> addresses;
    std::optional<Address> found;
  };
  std::vector<Case> cases{
      {"the only one", {open->address}, open->address},
      {"behind a name and a closed port", {{"localhost", open->address.port}, closed_port(), open->address},
       open->address},
      {"every probe refused", {closed_port(), closed_port()}, std::nullopt},
  };
  if (v6) cases.push_back({"IPv6 loopback", {closed_port(), v6->address}, v6->address});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The probes that lose are joined here; each ends on its refusal.
    OwnedThreads probes("probes");
    EXPECT_EQ(find_reachable_address(c.addresses, kNeverWaited, probes), c.found);
  }
}

// A probe the system has no thread for leaves its address untried; the
// others are still probed, and with none started the answer is none.
TEST(FindReachableAddress, AProbeWithoutAThreadLeavesItsAddressUntried) {
  auto open = testing::listen_on("127.0.0.1");
  ASSERT_TRUE(open.has_value());
  struct Case {
    const char* name;
    std::size_t let_through;
    std::vector<Address> addresses;
    std::optional<Address> found;
  } const cases[] = {
      {"the answering one refused", 1, {closed_port(), open->address}, std::nullopt},
      {"a closed one refused", 0, {closed_port(), open->address}, open->address},
      {"every one refused", 0, {open->address}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedThreadStarts starts(testing::ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next(c.let_through);
    OwnedThreads probes("probes");
    EXPECT_EQ(find_reachable_address(c.addresses, kNeverWaited, probes), c.found);
    EXPECT_EQ(starts.refused(), 1u);
  }
}

}  // namespace
}  // namespace pavrel::find_reachable_address_test
