// Which of this computer's addresses are worth reporting, in which order,
// and the list the system gives.

#include "pavrel/core/host/reachable_addresses.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pavrel/core/os/network_interfaces.hpp"

namespace pavrel::reachable_addresses_test {
namespace {

os::IpAddress ip(const std::string& text) {
  auto parsed = os::parse_ip_address(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(os::IpAddress{});
}

TEST(RankAddress, RanksByRange) {
  struct Case {
    const char* address;
    std::optional<std::uint8_t> rank;
  };
  const Case cases[] = {
      // IPv4, with the edges of each range.
      {"100.100.1.1", 0},       {"100.64.0.0", 0},        {"100.127.255.255", 0}, {"100.63.255.255", 3},
      {"100.128.0.1", 3},       {"10.0.0.1", 2},          {"10.255.255.255", 2},  {"172.16.0.1", 2},
      {"172.31.255.255", 2},    {"172.15.255.255", 3},    {"172.32.0.1", 3},      {"192.168.1.5", 2},
      {"192.169.0.1", 3},       {"8.8.8.8", 3},           {"223.255.255.255", 3}, {"127.0.0.1", std::nullopt},
      {"127.255.0.1", std::nullopt}, {"224.0.0.1", std::nullopt}, {"239.255.255.255", std::nullopt},
      {"0.0.0.0", std::nullopt}, {"0.1.2.3", std::nullopt}, {"240.0.0.1", std::nullopt},
      {"255.255.255.255", std::nullopt}, {"169.254.1.1", std::nullopt}, {"169.253.1.1", 3},
      // IPv6.
      {"fd7a:115c:a1e0:ab12::1", 0}, {"fd7a:115c:a1e1::1", 2}, {"fd00::1", 2}, {"fc00::1", 2},
      {"fe00::1", 1}, {"2001:db8::1", 1}, {"2a00:1450::1", 1}, {"::1", std::nullopt}, {"::", std::nullopt},
      {"::ffff:192.168.1.1", std::nullopt}, {"::192.168.1.1", std::nullopt}, {"::1:0:0:0:1", 1},
      {"fe80::1", std::nullopt}, {"febf::1", std::nullopt}, {"fec0::1", 1}, {"ff02::1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(rank_address(ip(c.address)), c.rank);
  }
}

TEST(RankAddress, OrdersByRankKeepingTheSystemsOrderAndDropsRepeats) {
  struct Case {
    const char* name;
    std::vector<std::string> system;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"by rank", {"192.168.1.5", "100.70.0.3", "2001:db8::5"}, {"100.70.0.3", "2001:db8::5", "192.168.1.5"}},
      {"unranked dropped", {"127.0.0.1", "::1", "fe80::1", "10.0.0.2", "169.254.3.3"}, {"10.0.0.2"}},
      {"equal ranks keep their order", {"10.0.0.9", "192.168.0.2", "172.16.0.1"},
       {"10.0.0.9", "192.168.0.2", "172.16.0.1"}},
      {"a repeat stands where it first came",
       {"8.8.8.8", "10.0.0.1", "8.8.4.4", "8.8.8.8", "10.0.0.1"},
       {"10.0.0.1", "8.8.8.8", "8.8.4.4"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<os::IpAddress> system;
    for (const auto& text : c.system) system.push_back(ip(text));
    std::vector<std::string> listed;
    for (const auto& address : rank_and_order(system)) listed.push_back(os::ip_address_text(address));
    EXPECT_EQ(listed, c.listed);
  }
}

TEST(ProbeTargets, OnlyIpLiteralsAreProbed) {
  const std::vector<Address> given{{"desk.local", 1}, {"192.168.1.5", 2}, {"[::1]", 3}, {"fe80::1%eth0", 4},
                                   {"::1", 5},        {"10.0.0.1 ", 6},   {"", 7},      {"1.2.3", 8}};
  std::vector<std::uint16_t> ports;
  for (const auto& [entry, address] : probe_targets(given)) ports.push_back(entry.port);
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{2, 5}));
}

TEST(InterfaceList, HoldsALoopbackAddressAndListsOnlyRankedOnesOnce) {
  const auto all = os::list_interface_addresses();
  const bool loopback = std::any_of(all.begin(), all.end(), [](const os::IpAddress& a) {
    return a == *os::parse_ip_address("127.0.0.1") || a == *os::parse_ip_address("::1");
  });
  EXPECT_TRUE(loopback) << all.size() << " addresses listed";
  const auto reachable = list_reachable_addresses();
  for (std::size_t i = 0; i < reachable.size(); ++i) {
    SCOPED_TRACE(os::ip_address_text(reachable[i]));
    ASSERT_TRUE(rank_address(reachable[i]).has_value());
    EXPECT_EQ(std::count(reachable.begin(), reachable.end(), reachable[i]), 1);
    if (i > 0) {
      EXPECT_LE(*rank_address(reachable[i - 1]), *rank_address(reachable[i]));
    }
  }
}

}  // namespace
}  // namespace pavrel::reachable_addresses_test
