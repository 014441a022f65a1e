// The refresh's rules on their own: which join request opens the window,
// which listed computers the links are built for, how long the worker
// waits, what it keeps of a tick, and when stay-awake asks for power.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/app/account_refresh.hpp"
#include "pavrel/app/stay_awake.hpp"
#include "pavrel/app/worker.hpp"

namespace pavrel::app::account_refresh_rules_test {
namespace {

JoinRequest request(std::string id, bool code_known) {
  JoinRequest r;
  r.id = std::move(id);
  r.newcomer.name = "Laptop";
  if (code_known) r.code = "123456";
  return r;
}

TEST(AccountRefreshRulesTest, TheJoinWindowOpensOncePerRequestOnceItsCodeIsKnown) {
  struct Step {
    std::vector<JoinRequest> requests;
    bool opens;
    std::vector<std::string> opened;
  };
  const std::vector<Step> steps = {
      {{}, false, {}},
      {{request("a", false)}, false, {}},
      {{request("a", true)}, true, {"a"}},
      {{request("a", true)}, false, {"a"}},
      {{request("a", true), request("b", true), request("c", true)}, true, {"a", "b"}},
      {{request("a", true), request("b", true), request("c", true)}, true, {"a", "b", "c"}},
      {{request("c", true)}, false, {"c"}},
      {{}, false, {}},
      {{request("c", true)}, true, {"c"}},
  };
  std::vector<std::string> opened;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(note_new_join_requests(opened, steps[i].requests), steps[i].opens) << "step " << i;
    EXPECT_EQ(opened, steps[i].opened) << "step " << i;
  }
}

TEST(AccountRefreshRulesTest, ComputerReachesAreTheOtherComputersWithAnAddressByTheirNoiseKey) {
  auto computer = [](std::uint8_t key, std::string name, std::vector<Address> reach, bool this_one) {
    ListedComputer c;
    c.member.name = std::move(name);
    c.member.sign.fill(static_cast<std::uint8_t>(key + 100));
    c.member.noise.fill(key);
    c.reach = std::move(reach);
    c.this_one = this_one;
    return c;
  };
  const std::vector<ListedComputer> listed = {
      computer(1, "Desk", {{"10.0.0.1", 47900}}, true),
      computer(2, "Laptop", {{"10.0.0.2", 47900}, {"fd00::2", 47901}}, false),
      computer(3, "Never seen", {}, false),
      computer(4, "Tablet", {{"10.0.0.4", 47905}}, false),
  };
  const auto reaches = computer_reaches(listed);
  ASSERT_EQ(reaches.size(), 2u);
  EXPECT_EQ(reaches[0], (ComputerReach{key_text(listed[1].member.noise), "Laptop", listed[1].reach}));
  EXPECT_EQ(reaches[1], (ComputerReach{key_text(listed[3].member.noise), "Tablet", listed[3].reach}));
  EXPECT_NE(reaches[0].key, key_text(listed[1].member.sign));
  EXPECT_EQ(account_change_reason("Desk"), "The account Desk is on changed, so sharing started again.");
}

TEST(AccountRefreshRulesTest, TheWorkerWaitsShortOnlyWhileSomethingIsUnderWay) {
  struct Row {
    AccountStage stage;
    bool requests;
    bool reset;
    std::chrono::seconds wait;
  };
  const std::vector<Row> rows = {
      {AccountStage::SignedOut{}, false, false, kLongWait},
      {AccountStage::CodeSent{"a@b.test"}, false, false, kShortWait},
      {AccountStage::Waiting{}, false, false, kShortWait},
      {AccountStage::OnAccount{}, false, false, kLongWait},
      {AccountStage::OnAccount{}, true, false, kShortWait},
      {AccountStage::OnAccount{}, false, true, kShortWait},
      {AccountStage::SignedOut{}, false, true, kShortWait},
  };
  for (const auto& row : rows) EXPECT_EQ(worker_wait(row.stage, row.requests, row.reset), row.wait);
  EXPECT_EQ(kShortWait, std::chrono::seconds(5));
  EXPECT_EQ(kLongWait, std::chrono::seconds(60));
}

TEST(AccountRefreshRulesTest, OnlyAnUnreachableServiceIsKeptForTheStatus) {
  EXPECT_EQ(kept_problem(ServiceResult<void>{}), std::nullopt);
  EXPECT_EQ(kept_problem(std::unexpected(ServiceError::unreachable())), ServiceError::unreachable());
  EXPECT_EQ(kept_problem(std::unexpected(ServiceError::signed_out())), std::nullopt);
  EXPECT_EQ(kept_problem(std::unexpected(ServiceError(ServiceError::Stale{}))), std::nullopt);
  EXPECT_EQ(kept_problem(std::unexpected(ServiceError(ServiceError::Refused{403, "x", "no"}))), std::nullopt);
}

TEST(AccountRefreshRulesTest, ThePowerSourceIsAskedOnlyWhenTheFirstThreeHold) {
  for (int bits = 0; bits < 16; ++bits) {
    const bool sharing = bits & 1, signed_in = bits & 2, stay = bits & 4, mains = bits & 8;
    int asked = 0;
    const bool result = shall_stay_awake(sharing, signed_in, stay, [&] {
      ++asked;
      return mains;
    });
    EXPECT_EQ(result, sharing && signed_in && stay && mains) << bits;
    EXPECT_EQ(asked, sharing && signed_in && stay ? 1 : 0) << bits;
  }
}

}  // namespace
}  // namespace pavrel::app::account_refresh_rules_test
