// The status snapshot's JSON as exact text per sharing state and account
// stage, the account lines and dates, and the snapshot taken from an App.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pavrel/app/app.hpp"
#include "pavrel/app/status.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::status_test {
namespace {

Key32 key_of(std::uint8_t byte) {
  Key32 key{};
  key.fill(byte);
  return key;
}

ListedComputer listed(std::string name, std::string platform, bool this_one, std::optional<std::uint64_t> seen,
                      std::uint64_t added) {
  ListedComputer computer;
  computer.member.sign = key_of(1);
  computer.member.name = std::move(name);
  computer.member.platform = std::move(platform);
  computer.this_one = this_one;
  computer.last_seen = seen;
  computer.added = added;
  return computer;
}

TEST(StatusTest, DatesAreUtcCalendarDays) {
  struct Row {
    std::uint64_t seconds;
    std::string text;
  };
  const std::vector<Row> rows = {
      {0, "1 Jan 1970"},
      {86'399, "1 Jan 1970"},
      {951'782'400, "29 Feb 2000"},
      {1'741'046'400, "4 Mar 2025"},
      {4'107'456'000, "28 Feb 2100"},
      {4'107'542'400, "1 Mar 2100"},
      // The largest time there is: the arithmetic stays within 64 bits.
      {std::numeric_limits<std::uint64_t>::max(), "9 Nov 584554051223"},
  };
  for (const auto& row : rows) EXPECT_EQ(date_text(row.seconds), row.text) << row.seconds;
}

TEST(StatusTest, EachComputerLineNamesItsPlatformWhetherItIsThisOneAndWhenItWasSeen) {
  const std::uint64_t now = 1'741'046'400 + 3'600;
  struct Row {
    ListedComputer computer;
    std::string text;
  };
  const std::vector<Row> rows = {
      {listed("Office PC", "windows", true, now - 300, 1'741'046'400),
       "Office PC (Windows), this computer, added 4 Mar 2025, last seen 5 minutes ago"},
      {listed("Air", "macOS", false, now - 59, 0), "Air (Mac), added 1 Jan 1970, last seen just now"},
      {listed("Box", "linux", false, now - 86'400, 0), "Box (Linux), added 1 Jan 1970, last seen 1 day ago"},
      {listed("Browser", "web", false, std::nullopt, 0), "Browser (web), added 1 Jan 1970, not seen yet"},
      {listed("Odd", "Windows", false, now + 50, 0), "Odd (Windows), added 1 Jan 1970, last seen just now"},
  };
  for (const auto& row : rows) EXPECT_EQ(computer_line(row.computer, now), row.text);
}

const std::string kPrivacyJson =
    "\"Your windows, sound and input are encrypted between your computers, and we can't read them. "
    "They go straight from one to the other, or through our relay when you open a window in a web browser. "
    "We keep your e-mail address, the list of your computers, and where each can be reached while it is "
    "running.\"";

TEST(StatusTest, TheJsonListsTheFifteenKeysInOrderWithTheStageFirst) {
  Status on;
  on.sharing = "on";
  on.wants_sharing = true;
  on.reachable = "Office-PC, port 47900";
  on.viewers = {"Air", "Box"};
  on.signed_in = true;
  on.account = account_view(AccountStage::CodeSent{"a@b.example"}, {}, std::nullopt, 0);
  on.swap = true;
  EXPECT_EQ(on.to_json(),
            "{\"chooses_windows\":false,\"shared\":\"\",\"sharing\":\"on\",\"wants_sharing\":true,"
            "\"reachable\":\"Office-PC, port 47900\",\"problem\":null,\"viewers\":[\"Air\",\"Box\"],"
            "\"signed_in\":true,\"account\":{\"stage\":\"code-sent\",\"email\":\"a@b.example\","
            "\"line\":\"We sent a code to a@b.example. It works for 10 minutes.\"},\"account_problem\":null,"
            "\"swap\":true,\"start_at_sign_in\":false,\"allow_web\":false,\"stay_awake\":false,\"shares\":true}");

  Status failed;
  failed.sharing = "failed";
  failed.problem = "no port";
  failed.account_problem = kNoKeyProblem;
  // Bytes from elsewhere that are not UTF-8 are replaced, not refused.
  failed.viewers = {"bad\xff"};
  EXPECT_EQ(failed.to_json(),
            "{\"chooses_windows\":false,\"shared\":\"\",\"sharing\":\"failed\",\"wants_sharing\":false,"
            "\"reachable\":null,\"problem\":\"no port\",\"viewers\":[\"bad\xEF\xBF\xBD\"],\"signed_in\":false,"
            "\"account\":null,\"account_problem\":\"Pavrel can't read this computer's key, so it can't connect. "
            "Quit Pavrel and open it again.\",\"swap\":false,\"start_at_sign_in\":false,\"allow_web\":false,"
            "\"stay_awake\":false,\"shares\":true}");
}

TEST(StatusTest, EachStageGivesItsTextsAndLists) {
  const PendingReset reset{{}, 951'782'400};
  Member answering;
  answering.sign = key_of(2);
  answering.name = "Air";
  const std::string sign2 = key_text(key_of(2));
  const std::string sign1 = key_text(key_of(1));
  struct Row {
    AccountStage stage;
    std::optional<PendingReset> reset;
    std::string json;
  };
  const std::vector<Row> rows = {
      {AccountStage::SignedOut{}, std::nullopt,
       "{\"stage\":\"signed-out\",\"note\":null,\"lead\":\"Sign in to see your other computers and share this "
       "one.\",\"privacy\":" +
           kPrivacyJson + ",\"marketing\":\"Email me news about Pavrel.\"}"},
      {AccountStage::SignedOut{"Removed."}, std::nullopt,
       "{\"stage\":\"signed-out\",\"note\":\"Removed.\",\"lead\":\"Sign in to see your other computers and share "
       "this one.\",\"privacy\":" +
           kPrivacyJson + ",\"marketing\":\"Email me news about Pavrel.\"}"},
      {AccountStage::Waiting{{Answer{answering, std::nullopt}}}, std::nullopt,
       "{\"stage\":\"waiting\",\"line\":\"Open Pavrel on one of your other computers to allow this one.\","
       "\"answers\":[{\"sign\":\"" +
           sign2 + "\",\"line\":\"Air is answering\xE2\x80\xA6\",\"can_confirm\":false}],\"reset\":null}"},
      {AccountStage::Waiting{{Answer{answering, "042042"}}}, reset,
       "{\"stage\":\"waiting\",\"line\":\"Open Pavrel on one of your other computers to allow this one.\","
       "\"answers\":[{\"sign\":\"" +
           sign2 +
           "\",\"line\":\"Check that Air shows 042042.\",\"can_confirm\":true}],\"reset\":\"Your computers start "
           "again from this one on 29 Feb 2000, unless one already on the account cancels.\"}"},
      {AccountStage::OnAccount{}, std::nullopt, "{\"stage\":\"on-account\",\"computers\":[{\"sign\":\"" + sign1 +
                                                    "\",\"name\":\"Box\",\"text\":\"Box (Linux), added 1 Jan "
                                                    "1970, not seen yet\",\"this_one\":false}],\"reset\":null}"},
      {AccountStage::OnAccount{}, reset,
       "{\"stage\":\"on-account\",\"computers\":[{\"sign\":\"" + sign1 +
           "\",\"name\":\"Box\",\"text\":\"Box (Linux), added 1 Jan 1970, not seen yet\",\"this_one\":false}],"
           "\"reset\":\"Someone asked to reset your computers. If this wasn't you, cancel it.\"}"},
  };
  const std::vector<ListedComputer> computers = {listed("Box", "linux", false, std::nullopt, 0)};
  for (const auto& row : rows) {
    EXPECT_EQ(account_view_json(account_view(row.stage, computers, row.reset, 100)).dump(), row.json);
  }
}

TEST(StatusTest, ASnapshotReadsTheStatusTheSettingsAndTheRegistryNotTheChoice) {
  pavrel::testing::TempFolder folder;
  Settings settings;
  settings.start_at_sign_in = true;
  settings.allow_web = true;
  auto test = testing::make_test_app(folder.path(), nullptr, settings);
  {
    auto held = test.app->host_status->lock();
    held->set_state(HostState::On{"Office-PC", 47900});
    held->viewers = {"Box", "Air", "Box"};
  }
  Status status = status_snapshot(*test.app);
  EXPECT_EQ(status.sharing, "on");
  EXPECT_EQ(status.reachable, "Office-PC, port 47900");
  EXPECT_EQ(status.problem, std::nullopt);
  EXPECT_EQ(status.viewers, (std::vector<std::string>{"Air", "Box"}));
  EXPECT_TRUE(status.allow_web);
  // No account flow: no account, the key's text, signed out.
  EXPECT_EQ(status.account, std::nullopt);
  EXPECT_EQ(status.account_problem, kNoKeyProblem);
  EXPECT_FALSE(status.signed_in);
  EXPECT_FALSE(status.start_at_sign_in);

  ASSERT_TRUE(test.registry->enable("/x/pavrel.exe"));
  test.app->host_status->lock()->set_state(HostState::Failed{"no port"});
  status = status_snapshot(*test.app);
  EXPECT_TRUE(status.start_at_sign_in);
  EXPECT_EQ(status.sharing, "failed");
  EXPECT_EQ(status.reachable, std::nullopt);
  EXPECT_EQ(status.problem, "no port");
  EXPECT_TRUE(status.viewers.empty());
}

}  // namespace
}  // namespace pavrel::app::status_test
