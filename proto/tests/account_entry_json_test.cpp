#include "pavrel/proto/account_entry_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace pavrel::account_entry_json_test {
namespace {

const std::string kZeros = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const std::string kOnes = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
const std::string kTwos = "AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=";
const std::string kThrees =
    "AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAw==";

Entry root_entry() {
  Entry e;
  e.kind = Kind::root;
  e.account = "acct \"1\"";
  e.subjectSign.fill(1);
  e.subjectNoise.fill(2);
  e.name = "Den";
  e.platform = "windows";
  e.at = 1'700'000'000;
  e.signer.fill(1);
  e.signature.fill(3);
  return e;
}

const std::string kRootJson = R"({"kind":"root","prev":")" + kZeros + R"(","account":"acct \"1\"","subjectSign":")" +
                              kOnes + R"(","subjectNoise":")" + kTwos +
                              R"(","name":"Den","platform":"windows","at":1700000000,"signer":")" + kOnes +
                              R"(","signature":")" + kThrees + R"("})";

TEST(AccountEntryJson, EntryIsWrittenCompactInDeclarationOrder) {
  EXPECT_EQ(encode_entry(root_entry()), kRootJson);
  EXPECT_EQ(encode_entry_value(root_entry()).dump(), kRootJson);
  // A root entry's prev: 43 "A" and the padding.
  EXPECT_EQ(kZeros, std::string(43, 'A') + "=");
}

TEST(AccountEntryJson, EntryReadsBack) {
  auto from_text = decode_entry(kRootJson);
  ASSERT_TRUE(from_text) << from_text.error();
  EXPECT_EQ(*from_text, root_entry());

  // Any key order (the library writes them sorted), and a key it doesn't know.
  nlohmann::json value = nlohmann::json::parse(kRootJson);
  value["note"] = {1, 2, 3};
  auto reordered = decode_entry(value.dump());
  ASSERT_TRUE(reordered) << reordered.error();
  EXPECT_EQ(*reordered, root_entry());

  for (Kind kind : {Kind::add, Kind::remove}) {
    Entry e = root_entry();
    e.kind = kind;
    e.at = 18446744073709551615ULL;
    auto back = decode_entry(encode_entry(e));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, e);
  }
}

TEST(AccountEntryJson, BadEntriesAreRefusedWithTheirFault) {
  auto with = [](const std::string& key, const std::string& json_value) {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(kRootJson);
    value[key] = nlohmann::ordered_json::parse(json_value);
    return value.dump();
  };
  auto without = [](const std::string& key) {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(kRootJson);
    value.erase(key);
    return value.dump();
  };
  struct Case {
    std::string json;
    std::string fault;
  };
  const Case cases[] = {
      {without("at"), "missing field `at`"},
      {without("signature"), "missing field `signature`"},
      {with("prev", "\"" + std::string(43, 'A') + "\""), "Invalid input length"},
      {with("prev", "\"" + std::string(42, 'A') + "-=\""), "Invalid byte 45, offset 42."},
      {with("prev", "\"" + std::string(42, 'A') + "_=\""), "Invalid byte 95, offset 42."},
      {with("prev", "\" " + std::string(43, 'A') + "\""), "Invalid byte 32, offset 0."},
      {with("prev", "\"" + std::string(44, 'A') + "\""), "not 32 bytes"},
      {with("subjectSign", "\"AAAA\""), "not 32 bytes"},
      {with("signature", "\"" + kOnes + "\""), "not 64 bytes"},
      {with("kind", "\"grow\""), "unknown variant `grow`, expected one of `root`, `add`, `remove`"},
      {with("kind", "0"), "invalid type: integer `0`, expected a string"},
      {with("at", "-1"), "invalid value: integer `-1`, expected u64"},
      {with("at", "1.0"), "invalid type: floating point `1.0`, expected u64"},
      {with("account", "null"), "invalid type: null, expected a string"},
      {"[]", "invalid type: sequence, expected struct Entry"},
      {kRootJson + "x", "trailing characters at line 1 column " + std::to_string(kRootJson.size() + 1)},
  };
  for (const auto& c : cases) {
    auto result = decode_entry(c.json);
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error(), c.fault) << c.json;
  }
}

TEST(AccountEntryJson, UnknownKeysAreIgnored) {
  std::string json = kRootJson;
  json.insert(1, R"("comment":{"a":[1,2]},)");
  auto result = decode_entry(json);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, root_entry());
}

TEST(AccountEntryJson, MemberRoundTripsAndChecksItsKeys) {
  Member m;
  m.sign.fill(1);
  m.noise.fill(2);
  m.name = "Lap\ttop";
  m.platform = "web";
  const std::string json = R"({"sign":")" + kOnes + R"(","noise":")" + kTwos + R"(","name":"Lap\ttop","platform":"web"})";
  EXPECT_EQ(encode_member(m), json);
  auto back = decode_member(json);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);

  EXPECT_EQ(decode_member(R"({"sign":")" + kOnes + R"(","name":"a","platform":"b"})").error(),
            "missing field `noise`");
  EXPECT_EQ(decode_member(R"({"sign":")" + kThrees + R"(","noise":")" + kOnes + R"(","name":"a","platform":"b"})")
                .error(),
            "not 32 bytes");
}

TEST(AccountEntryJson, ListsKeepLogOrderAndFailAsAWhole) {
  Entry second = root_entry();
  second.kind = Kind::add;
  second.name = "Lap";
  const std::vector<Entry> entries{root_entry(), second};
  const std::string json = encode_entries(entries);
  EXPECT_EQ(json, "[" + kRootJson + "," + encode_entry(second) + "]");
  auto back = decode_entries(json);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, entries);
  EXPECT_EQ(encode_entries({}), "[]");

  EXPECT_EQ(decode_entries("[" + kRootJson + ",{}]").error(), "missing field `kind`");
  EXPECT_EQ(decode_entries("{}").error(), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace pavrel::account_entry_json_test
