#include "pavrel/core/account/service/service_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::service_records_test {
namespace {

const std::string kZeros = std::string(43, 'A') + "=";
const std::string kOnes = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
const std::string kMember = R"({"sign":")" + kOnes + R"(","noise":")" + kZeros + R"(","name":"n","platform":"windows"})";

Key32 ones() {
  Key32 k{};
  k.fill(1);
  return k;
}

Entry root_entry() {
  const auto id = testing::identity(9);
  return Entry::sign(Kind::root, Hash32{}, "acct", Member::from_identity(id, "den", "windows"), 100, id);
}

std::string reply_json(const std::string& extra) {
  return R"({"responder":)" + kMember + R"(,"commitment":")" + kOnes + "\"" + extra + "}";
}

std::string join_json(const std::string& replies, const std::string& state = "open") {
  return R"({"id":"j1","newcomer":)" + kMember + R"(,"expires":5,"state":")" + state + R"(","replies":[)" + replies +
         "]}";
}

std::string updates_json(const std::string& from, const std::string& rest) {
  return R"({"log":{"from":")" + from + R"(","entries":[)" + encode_entry(root_entry()) + "]}" + rest + "}";
}

struct Case {
  const char* name;
  std::string body;
  bool readable;
};

template <class F>
void check(const std::vector<Case>& cases, F&& read) {
  for (const auto& c : cases) {
    const auto result = read(c.body);
    EXPECT_EQ(result.has_value(), c.readable) << c.name << ": " << (result ? "read" : result.error());
  }
}

TEST(ServiceRecords, JoinViewReadsEveryPresenceRule) {
  const std::string both_null = R"(,"newcomerNonce":null,"responderNonce":null)";
  check({{"no replies", join_json(""), true},
         {"nonces null", join_json(reply_json(both_null)), true},
         {"nonces given", join_json(reply_json(R"(,"newcomerNonce":")" + kOnes + R"(","responderNonce":")" + kZeros + "\"")),
          true},
         {"newcomerNonce missing", join_json(reply_json(R"(,"responderNonce":null)")), false},
         {"responderNonce missing", join_json(reply_json(R"(,"newcomerNonce":null)")), false},
         {"commitment null", join_json(R"({"responder":)" + kMember + R"(,"commitment":null)" + both_null + "}"), false},
         {"every state", join_json("", "lapsed"), true},
         {"joined", join_json("", "joined"), true},
         {"refused", join_json("", "refused"), true},
         {"unknown state", join_json("", "closed"), false},
         {"state in capitals", join_json("", "Open"), false},
         {"expires 1.5e9", R"({"id":"j","newcomer":)" + kMember + R"(,"expires":1.5e9,"state":"open","replies":[]})", false},
         {"expires -1", R"({"id":"j","newcomer":)" + kMember + R"(,"expires":-1,"state":"open","replies":[]})", false},
         {"expires -0", R"({"id":"j","newcomer":)" + kMember + R"(,"expires":-0,"state":"open","replies":[]})", false},
         {"expires 1e3", R"({"id":"j","newcomer":)" + kMember + R"(,"expires":1e3,"state":"open","replies":[]})", false},
         {"expires 5.0", R"({"id":"j","newcomer":)" + kMember + R"(,"expires":5.0,"state":"open","replies":[]})", false},
         {"expires as text", R"({"id":"j","newcomer":)" + kMember + R"(,"expires":"5","state":"open","replies":[]})", false},
         {"expires 2^64-1", R"({"id":"j","newcomer":)" + kMember +
                               R"(,"expires":18446744073709551615,"state":"open","replies":[]})", true},
         {"expires 2^64", R"({"id":"j","newcomer":)" + kMember +
                             R"(,"expires":18446744073709551616,"state":"open","replies":[]})", false},
         {"id twice", R"({"id":"j","id":"k","newcomer":)" + kMember + R"(,"expires":5,"state":"open","replies":[]})", false},
         {"member twice inside newcomer",
          R"({"id":"j","newcomer":{"name":"a","name":"b","platform":"p","sign":")" + kOnes + R"(","noise":")" + kOnes +
              R"("},"expires":5,"state":"open","replies":[]})", false},
         {"unknown members skipped", R"({"zz":{"a":[1,2]},"id":"j","newcomer":)" + kMember +
                                         R"(,"expires":5,"state":"open","replies":[],"more":null})", true},
         {"trailing text", join_json("") + "x", false},
         {"trailing blanks", join_json("") + " \n\r\t", true},
         {"a zero byte after", join_json("") + std::string(1, '\0'), false},
         {"replies missing", R"({"id":"j","newcomer":)" + kMember + R"(,"expires":5,"state":"open"})", false},
         {"empty body", "", false}},
        read_join_view);
  const auto read = read_join_view(join_json(reply_json(both_null)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->replies.at(0).commitment, ones());
  EXPECT_FALSE(read->replies.at(0).newcomerNonce);
  EXPECT_EQ(read->newcomer.name, "n");
  EXPECT_EQ(read_join_view(R"({"id":"j","newcomer":)" + kMember +
                           R"(,"expires":18446744073709551615,"state":"open","replies":[]})")
                ->expires,
            18446744073709551615ULL);
}

TEST(ServiceRecords, KeysAreCanonicalPaddedBase64Of32Bytes) {
  const auto head = [](const std::string& text) { return R"({"head":")" + text + "\"}"; };
  check({{"32 bytes", head(kOnes), true},
         {"no padding", head(kOnes.substr(0, 43)), false},
         {"33 bytes", head(std::string(44, 'A')), false},
         {"URL-safe alphabet", head(std::string(42, '_') + "w="), false},
         {"left-over bits set", head(std::string(42, 'A') + "B="), false},
         {"white space inside", head(" " + kOnes.substr(1)), false},
         {"a number", R"({"head":5})", false},
         {"null", R"({"head":null})", false},
         {"missing", "{}", false}},
        read_head);
  EXPECT_EQ(read_head(head(kOnes)).value(), ones());
}

TEST(ServiceRecords, UpdatesReadTheLogJoinsAndReset) {
  const std::string reset = R"(,"reset":{"due":7,"requestedBy":{"name":"a","platform":"b"}})";
  check({{"start", updates_json("start", R"(,"joins":[])"), true},
         {"after", updates_json("after", R"(,"joins":[])"), true},
         {"Start", updates_json("Start", R"(,"joins":[])"), false},
         {"from elsewhere", updates_json("middle", R"(,"joins":[])"), false},
         {"joins missing", updates_json("start", ""), false},
         {"joins null", updates_json("start", R"(,"joins":null)"), false},
         {"reset null", updates_json("start", R"(,"joins":[],"reset":null)"), true},
         {"reset given", updates_json("start", R"(,"joins":[])" + reset), true},
         {"reset without requester", updates_json("start", R"(,"joins":[],"reset":{"due":7})"), false},
         {"a join without newcomerNonce", updates_json("start", R"(,"joins":[)" + join_json(reply_json("")) + "]"),
          false},
         {"a bad entry", R"({"log":{"from":"start","entries":[{"kind":"root"}]},"joins":[]})", false},
         {"entries missing", R"({"log":{"from":"start"},"joins":[]})", false}},
        read_updates);
  const auto updates = read_updates(updates_json("start", R"(,"joins":[)" + join_json("") + "]" + reset));
  ASSERT_TRUE(updates);
  EXPECT_TRUE(updates->log.from_start);
  EXPECT_EQ(updates->log.entries, std::vector<Entry>{root_entry()});
  EXPECT_EQ(updates->joins.size(), 1u);
  EXPECT_EQ(updates->reset, (ResetView{7, Requester{"a", "b"}}));
  EXPECT_FALSE(read_updates(updates_json("after", R"(,"joins":[])"))->log.from_start);
}

TEST(ServiceRecords, DeepNestingIsRefused) {
  const auto nested = [](std::size_t levels) {
    return R"({"head":")" + kOnes + R"(","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(read_head(nested(128)));
  EXPECT_FALSE(read_head(nested(129)));
  EXPECT_FALSE(read_head(std::string(100000, '[')));
}

TEST(ServiceRecords, SeenListReadsMissingAgainstNull) {
  const std::string sign = R"("sign":")" + kOnes + "\"";
  check({{"empty list", "[]", true},
         {"only sign", "[{" + sign + "}]", true},
         {"lastSeen null", "[{" + sign + R"(,"lastSeen":null}])", true},
         {"reach null", "[{" + sign + R"(,"reach":null}])", false},
         {"sign missing", R"([{"lastSeen":5}])", false},
         {"sign null", R"([{"sign":null}])", false},
         {"port 65535", "[{" + sign + R"(,"reach":[{"host":"h","port":65535}]}])", true},
         {"port 65536", "[{" + sign + R"(,"reach":[{"host":"h","port":65536}]}])", false},
         {"port -1", "[{" + sign + R"(,"reach":[{"host":"h","port":-1}]}])", false},
         {"host missing", "[{" + sign + R"(,"reach":[{"port":1}]}])", false},
         {"an object, not a list", "{" + sign + "}", false}},
        read_seen_list);
  const auto list = read_seen_list("[{" + sign + R"(,"lastSeen":9,"reach":[{"host":"::1","port":80}]},{)" + sign + "}]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (Seen{ones(), 9, {Address{"::1", 80}}}));
  EXPECT_EQ((*list)[1], (Seen{ones(), std::nullopt, {}}));
}

TEST(ServiceRecords, SmallRecords) {
  check({{"account", R"({"email":"a@b","accountId":"x","marketing":false})", true},
         {"marketing as text", R"({"email":"a@b","accountId":"x","marketing":"false"})", false},
         {"marketing missing", R"({"email":"a@b","accountId":"x"})", false}},
        read_account_info);
  check({{"ticket", R"({"ticket":"t","relay":"wss://r","expires":3})", true},
         {"relay null", R"({"ticket":"t","relay":null,"expires":3})", false}},
        read_ticket);
  check({{"due", R"({"due":1700000000})", true}, {"due as float", R"({"due":1.7e9})", false}, {"nothing", "", false}},
        read_due);
  EXPECT_EQ(read_due(R"({"due":1700000000})").value(), 1700000000u);
  EXPECT_EQ(read_ticket(R"({"ticket":"t","relay":"wss://r","expires":3})").value(), (Ticket{"t", "wss://r", 3}));
}

TEST(ServiceRecords, ProblemMembers) {
  const auto problem = read_problem(R"({"code":null,"error":"e","head":null})");
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, (Problem{"", std::nullopt, "e", std::nullopt}));
  EXPECT_FALSE(read_problem(R"({"message":null})"));
  EXPECT_FALSE(read_problem(R"({"error":1})"));
}

}  // namespace
}  // namespace pavrel::service_records_test
