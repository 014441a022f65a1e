// The picker's records: status and note per link state, one link per
// machine, the order of host names, and the JSON with data URLs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/app/picker_state.hpp"

namespace pavrel::app::picker_state_test {
namespace {

TEST(PickerStateTest, StatusAndNoteFollowTheLinkState) {
  struct Row {
    LinkStatus status;
    std::size_t windows;
    StatusAndNote expected;
  };
  const std::vector<Row> rows = {
      {LinkStatus::Connecting{}, 0, {"Connecting\xE2\x80\xA6", std::nullopt}},
      {LinkStatus::Connected{}, 0, {"0 windows", "No windows to share. Sharing may be off on Box."}},
      {LinkStatus::Connected{}, 1, {"1 window", std::nullopt}},
      {LinkStatus::Connected{}, 3, {"3 windows", std::nullopt}},
      {LinkStatus::Locked{}, 2, {"Locked", "Box is locked. Its windows will come back when it's unlocked."}},
      {LinkStatus::Failed{"Box refused: <b>"}, 2, {"Box refused: <b>", std::nullopt}},
  };
  for (const auto& row : rows) EXPECT_EQ(picker_status(row.status, "Box", row.windows), row.expected);
}

TEST(PickerStateTest, OneLinkPerMachineWithThePortalThenTheDiscoveredLinkWinning) {
  using S = LinkSummary;
  struct Row {
    std::string what;
    std::vector<S> in;
    std::vector<S> out;
  };
  const std::vector<Row> rows = {
      {"before the hellos both show",
       {{"key:a", std::nullopt, false}, {"id:m", std::nullopt, false}},
       {{"key:a", std::nullopt, false}, {"id:m", std::nullopt, false}}},
      {"the id: link wins at the place of the first",
       {{"key:a", "m", false}, {"key:z", "n", false}, {"id:m", "m", false}},
       {{"id:m", "m", false}, {"key:z", "n", false}}},
      {"an id: link coming first stays",
       {{"id:m", "m", false}, {"key:a", "m", false}},
       {{"id:m", "m", false}}},
      {"a portal wins over an id: link",
       {{"key:a", "m", true}, {"id:m", "m", false}},
       {{"key:a", "m", true}}},
      {"a later link with a portal replaces one without",
       {{"id:m", "m", false}, {"key:a", "m", true}},
       {{"key:a", "m", true}}},
      {"both with portals: the id: link",
       {{"key:a", "m", true}, {"id:m", "m", true}},
       {{"id:m", "m", true}}},
      {"two key: links of one machine: the first stays",
       {{"key:a", "m", false}, {"key:b", "m", false}},
       {{"key:a", "m", false}}},
  };
  for (const auto& row : rows) EXPECT_EQ(choose_links(row.in), row.out) << row.what;
}

TEST(PickerStateTest, HostsSortByTheirLowerCasedNamesStably) {
  std::vector<PickerHost> hosts;
  for (const char* name : {"beta", "alpha2", "Alpha", "Same", "same"}) hosts.push_back({name, name, "", {}, {}});
  const auto state = picker_state_of(hosts);
  std::vector<std::string> names;
  for (const auto& host : state.hosts) names.push_back(host.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha2", "beta", "Same", "same"}));
  EXPECT_EQ(state.message, std::nullopt);

  // İ lower-cases to i and a combining dot, after plain "i"; Σ alone and σ;
  // ẞ to ß.
  EXPECT_TRUE(compare_picker_hosts("i", "\xC4\xB0"));
  EXPECT_FALSE(compare_picker_hosts("\xC4\xB0", "i\xCC\x87"));
  EXPECT_FALSE(compare_picker_hosts("i\xCC\x87", "\xC4\xB0"));
  EXPECT_FALSE(compare_picker_hosts("\xCE\xA3", "\xCF\x83"));
  // A capital sigma that ends the name is the final sigma, which sorts
  // before the ordinary one.
  EXPECT_FALSE(compare_picker_hosts("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"));
  EXPECT_FALSE(compare_picker_hosts("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"));
  EXPECT_TRUE(compare_picker_hosts("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"));
  EXPECT_FALSE(compare_picker_hosts("\xE1\xBA\x9E", "\xC3\x9F"));
  EXPECT_FALSE(compare_picker_hosts("\xC3\x9F", "\xE1\xBA\x9E"));
  EXPECT_TRUE(compare_picker_hosts("z", "\xC3\x9F"));

  EXPECT_EQ(picker_state_of({}).message, kNoComputersYet);
}

TEST(PickerStateTest, AHostShowsEveryListedWindowWithItsPicturesAsDataUrls) {
  LinkSnapshot snapshot;
  snapshot.host_name = "Box \"1\"";
  snapshot.status = LinkStatus::Connected{};
  RemoteWindow mail;
  mail.id = 7;
  mail.title = "Inbox";
  mail.appName = "Mail";
  mail.bundleID = "mail.exe";
  RemoteWindow untitled;
  untitled.id = 9;
  untitled.appName = "Term";
  untitled.bundleID = "term.exe";
  snapshot.windows = {mail, untitled};
  snapshot.thumbnails[7] = {0xFF, 0xD8, 0xFF};
  snapshot.thumbnails[8] = {1};
  snapshot.app_icons["mail.exe"] = {0x89, 'P'};

  const PickerState state = picker_state_of({picker_host("key:K", snapshot, {9})});
  EXPECT_EQ(state.to_json(),
            "{\"hosts\":[{\"key\":\"key:K\",\"name\":\"Box \\\"1\\\"\",\"status\":\"2 windows\",\"note\":null,"
            "\"windows\":[{\"id\":7,\"app\":\"Mail\",\"title\":\"Inbox\",\"thumbnail\":\"data:image/jpeg;base64,/9j/\","
            "\"icon\":\"data:image/png;base64,iVA=\",\"open\":false},{\"id\":9,\"app\":\"Term\",\"title\":\"Term\","
            "\"thumbnail\":null,\"icon\":null,\"open\":true}]}],\"message\":null}");

  PickerState signed_out{{}, kSignInToSee};
  EXPECT_EQ(signed_out.to_json(), "{\"hosts\":[],\"message\":\"Sign in to see your other computers.\"}");
}

}  // namespace
}  // namespace pavrel::app::picker_state_test
