// Which listed computers are probed, and which links the upkeep aims where,
// as tables over plain records.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/app/viewing.hpp"

namespace pavrel::app::viewing_test {
namespace {

using Statuses = std::map<std::string, LinkStatus>;

std::vector<ProbeJob> jobs_for(const std::vector<ComputerReach>& listed, const std::vector<win::DiscoveredHost>& found,
                               const Statuses& statuses, ComputerAddressMap& addresses,
                               const std::vector<std::string>& own = {}) {
  return probe_jobs(
      listed, found,
      [&](const std::string& key) -> std::optional<LinkStatus> {
        auto it = statuses.find(key);
        if (it == statuses.end()) return std::nullopt;
        return it->second;
      },
      addresses, own);
}

const Address kA{"10.0.0.5", 47900};
const Address kB{"10.0.0.6", 47900};

TEST(ViewingTest, AListedComputerIsProbedWithoutAWorkingLink) {
  const std::vector<ComputerReach> listed = {{"K", "Box", {kA, kB}}};
  const win::DiscoveredHost announced{"m1", "Box", "10.0.0.9", 47901, std::string("K")};
  const win::DiscoveredHost other{"m2", "Air", "10.0.0.8", 47901, std::string("Z")};
  struct Row {
    std::string what;
    std::vector<win::DiscoveredHost> found;
    Statuses statuses;
    bool probed;
  };
  const std::vector<Row> rows = {
      {"no link", {}, {}, true},
      {"its key: link connected", {}, {{"key:K", LinkStatus::Connected{}}}, false},
      {"its key: link locked", {}, {{"key:K", LinkStatus::Locked{}}}, false},
      {"its key: link failed", {}, {{"key:K", LinkStatus::Failed{"gone"}}}, true},
      {"its id: link connecting", {other, announced}, {{"id:m1", LinkStatus::Connecting{}}}, false},
      {"its id: link failed", {announced}, {{"id:m1", LinkStatus::Failed{"gone"}}}, true},
      {"an id: link of another computer", {other}, {{"id:m2", LinkStatus::Connected{}}}, true},
      {"only the first announcing host is looked at",
       {announced, {"m3", "Box", "10.0.0.7", 1, std::string("K")}},
       {{"id:m3", LinkStatus::Connected{}}},
       true},
  };
  for (const auto& row : rows) {
    ComputerAddressMap addresses;
    const auto jobs = jobs_for(listed, row.found, row.statuses, addresses);
    EXPECT_EQ(jobs.size(), row.probed ? 1u : 0u) << row.what;
    if (row.probed && !jobs.empty()) {
      EXPECT_EQ(jobs[0], (ProbeJob{"K", "Box", {kA, kB}})) << row.what;
    }
  }
}

TEST(ViewingTest, OwnAndMisdirectedAddressesAreLeftOutUntilTheListChanges) {
  ComputerAddressMap addresses;
  const std::vector<ComputerReach> listed = {{"K", "Box", {kA, kB}}};
  // This computer's own addresses are never probed, but the job stays.
  auto jobs = jobs_for(listed, {}, {}, addresses, {"10.0.0.5", "10.0.0.6"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].candidates.empty());

  push_computer_address(addresses, "K", kA);
  jobs = jobs_for(listed, {}, {}, addresses);
  EXPECT_EQ(jobs[0].candidates, std::vector<Address>{kB});
  // The same list keeps the address out; a new list offers it again.
  jobs = jobs_for({{"K", "Box", {kA, kB, {"10.0.0.7", 1}}}}, {}, {}, addresses);
  EXPECT_EQ(jobs[0].candidates, (std::vector<Address>{kA, kB, {"10.0.0.7", 1}}));
}

TEST(ViewingTest, TargetsShowADiscoveredComputerThroughItsIdOnly) {
  const std::map<std::string, ReachedComputer> reached = {{"K", {"Box", kA}}, {"L", {"Air", kB}}};
  const std::vector<win::DiscoveredHost> found = {{"m1", "Box", "192.168.1.2", 47901, std::string("K")},
                                                  {"m2", "Pi", "192.168.1.3", 47902, std::nullopt},
                                                  {"m1", "Box", "192.168.1.4", 47903, std::string("K")}};
  const std::map<std::string, Address> expected = {
      {"id:m1", {"192.168.1.4", 47903}}, {"id:m2", {"192.168.1.3", 47902}}, {"key:L", kB}};
  EXPECT_EQ(link_targets(found, reached), expected);
  EXPECT_EQ(link_targets({}, reached), (std::map<std::string, Address>{{"key:K", kA}, {"key:L", kB}}));
}

}  // namespace
}  // namespace pavrel::app::viewing_test
