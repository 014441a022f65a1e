#include "pavrel/core/relay/pairing_notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::pairing_notice_test {
namespace {

const std::string kPair = "0123456789abcdefABCDEF0123456789abcdef01";

struct NoticeCase {
  const char* name;
  std::string text;
  std::optional<std::string> expected;
};

TEST(PairingNotice, ReadsOnlyAWellFormedPair) {
  ASSERT_EQ(kPair.size(), 40u);
  const std::vector<NoticeCase> cases = {
      {"plain", R"({"pair":")" + kPair + R"("})", kPair},
      {"blanks around", " \n\t{ \"pair\" : \"" + kPair + "\" }\r\n ", kPair},
      {"other members skipped", R"({"from":"browser","pair":")" + kPair + R"(","n":[1,{"pair":2}]})", kPair},
      {"39 characters", R"({"pair":")" + kPair.substr(1) + R"("})", std::nullopt},
      {"41 characters", R"({"pair":")" + kPair + R"(0"})", std::nullopt},
      {"non-hex character", R"({"pair":"g)" + kPair.substr(1) + R"("})", std::nullopt},
      {"blank inside", R"({"pair":" )" + kPair.substr(1) + R"("})", std::nullopt},
      {"pair twice", R"({"pair":")" + kPair + R"(","pair":")" + kPair + R"("})", std::nullopt},
      {"pair missing", R"({"pairs":")" + kPair + R"("})", std::nullopt},
      {"pair not a text", R"({"pair":1234})", std::nullopt},
      {"trailing text", R"({"pair":")" + kPair + R"("} x)", std::nullopt},
      {"two values", R"({"pair":")" + kPair + R"("}{})", std::nullopt},
      {"not an object", "\"" + kPair + "\"", std::nullopt},
      {"array", R"([{"pair":")" + kPair + R"("}])", std::nullopt},
      {"pong", "pong", std::nullopt},
      {"empty", "", std::nullopt},
      {"cut short", R"({"pair":")" + kPair, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_pairing_notice(c.text), c.expected) << c.name;
  }
}

TEST(PairingNotice, PongIsExactlyFourLowerCaseLetters) {
  EXPECT_TRUE(is_relay_pong("pong"));
  for (const char* text : {"PONG", " pong", "pong ", "pong\n", "Pong", "pon", "\"pong\"", ""}) {
    EXPECT_FALSE(is_relay_pong(text)) << text;
  }
}

TEST(PairingNotice, GoIsTheQuotedWordAnywhere) {
  struct GoCase {
    const char* text;
    bool ready;
  };
  const std::vector<GoCase> cases = {
      {R"("go")", true},
      {R"({"state":"go"})", true},
      {R"({"go":1})", true},
      {R"(noise before "go" and after)", true},
      {"go", false},
      {R"({"state":go})", false},
      {R"({"state":"gone"})", false},
      {R"({"state":"ago"})", false},
      {R"('go')", false},
      {R"("GO")", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(says_go(c.text), c.ready) << c.text;
  }
}

}  // namespace
}  // namespace pavrel::pairing_notice_test
