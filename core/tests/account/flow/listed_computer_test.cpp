// The account's computers as the app lists them: members in the log's order
// joined with the service's records, only reach worth trying, and the time
// each computer was last added.

#include "pavrel/core/account/flow/listed_computer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::listed_computer_test {
namespace {

std::vector<Address> addresses(const std::vector<std::string>& hosts) {
  std::vector<Address> out;
  std::uint16_t port = 47900;
  for (const auto& host : hosts) out.push_back(Address{host, port++});
  return out;
}

TEST(ReachWorthKeeping, KeepsRankedAddressLiteralsInTheServicesOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> hosts;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"ranked literals of every rank, unsorted",
       {"203.0.113.7", "10.0.0.2", "100.64.1.1", "2001:db8::5", "fd00::1", "fd7a:115c:a1e0::9"},
       {"203.0.113.7", "10.0.0.2", "100.64.1.1", "2001:db8::5", "fd00::1", "fd7a:115c:a1e0::9"}},
      {"names are never looked up", {"host.example", "localhost", "10.0.0.2"}, {"10.0.0.2"}},
      {"loopback, unspecified, multicast and link-local",
       {"127.0.0.1", "0.0.0.0", "224.0.0.251", "169.254.1.1", "::1", "::", "ff02::fb", "fe80::1", "10.0.0.3"},
       {"10.0.0.3"}},
      {"reserved and mapped forms", {"240.0.0.1", "255.255.255.255", "::ffff:10.0.0.2", "192.168.1.1"},
       {"192.168.1.1"}},
      {"brackets, zones, ports and blanks are not literals",
       {"[fd00::1]", "fe80::1%eth0", "10.0.0.2:80", " 10.0.0.2", "10.0.0.02x", ""},
       {}},
      {"ten ranked give the first nine",
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9",
        "10.0.0.10"},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9"}},
      {"the nine counted only among those kept",
       {"127.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8",
        "a.example", "10.0.0.9", "10.0.0.10"},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Address> given = addresses(c.hosts);
    std::vector<Address> expected;
    for (const auto& host : c.kept) {
      // Kept whole: the text as received and its own port.
      for (const auto& a : given) {
        if (a.host == host) expected.push_back(a);
      }
    }
    EXPECT_EQ(reach_worth_keeping(given), expected);
  }
}

class ListAccountComputers : public ::testing::Test {
 protected:
  DeviceIdentity alpha_ = testing::identity(1);
  DeviceIdentity bravo_ = testing::identity(2);
  DeviceIdentity charlie_ = testing::identity(3);
  Member bravo_member_ = Member::from_identity(bravo_, "bravo", "macos");
  Member charlie_member_ = Member::from_identity(charlie_, "charlie", "windows");

  // alpha founds at 1000, adds bravo at 2000 and charlie at 3000.
  AccountLog three() {
    AccountLog log = AccountLog::new_root("acct", alpha_, "alpha", "windows", 1000);
    EXPECT_TRUE(log.apply(log.sign_add(alpha_, bravo_member_, 2000)));
    EXPECT_TRUE(log.apply(log.sign_add(alpha_, charlie_member_, 3000)));
    return log;
  }
};

TEST_F(ListAccountComputers, JoinsEachMemberWithItsFirstRecord) {
  const AccountLog log = three();
  const std::vector<Seen> seen = {
      // No member has this key: ignored.
      Seen{testing::identity(9).sign_key(), 5, addresses({"10.9.9.9"})},
      Seen{charlie_.sign_key(), 4000, addresses({"127.0.0.1", "10.0.0.3", "charlie.example"})},
      // A second record for charlie: the first one counts.
      Seen{charlie_.sign_key(), 9999, addresses({"10.0.0.99"})},
      Seen{alpha_.sign_key(), std::nullopt, addresses({"fd00::1"})},
  };
  const auto listed = list_account_computers(log, seen, bravo_.sign_key());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], (ListedComputer{std::nullopt, Member::from_identity(alpha_, "alpha", "windows"),
                                       {Address{"fd00::1", 47900}}, 1000, false}));
  // bravo has no record: no last seen, no reach; it is this computer.
  EXPECT_EQ(listed[1], (ListedComputer{std::nullopt, bravo_member_, {}, 2000, true}));
  EXPECT_EQ(listed[2], (ListedComputer{4000, charlie_member_, {Address{"10.0.0.3", 47901}}, 3000, false}));
}

TEST_F(ListAccountComputers, WithoutAListOnlyTheMembersAreListed) {
  const auto listed = list_account_computers(three(), std::nullopt, alpha_.sign_key());
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& computer : listed) {
    EXPECT_FALSE(computer.last_seen.has_value());
    EXPECT_TRUE(computer.reach.empty());
  }
  EXPECT_TRUE(listed[0].this_one);
  EXPECT_FALSE(listed[1].this_one);
  EXPECT_TRUE(list_account_computers(AccountLog{}, std::nullopt, alpha_.sign_key()).empty());
}

TEST_F(ListAccountComputers, AComputerAddedAgainShowsTheLatestAdd) {
  AccountLog log = three();
  ASSERT_TRUE(log.apply(log.sign_remove(alpha_, bravo_.sign_key(), 5000)));
  ASSERT_TRUE(log.apply(log.sign_add(alpha_, bravo_member_, 6000)));
  // A later remove of another computer does not count as bravo's.
  ASSERT_TRUE(log.apply(log.sign_remove(alpha_, charlie_.sign_key(), 7000)));
  const auto listed = list_account_computers(log, std::nullopt, alpha_.sign_key());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].added, 1000u);
  EXPECT_EQ(listed[1].member, bravo_member_);
  EXPECT_EQ(listed[1].added, 6000u);
}

}  // namespace
}  // namespace pavrel::listed_computer_test
