// What is under way: its exact stored text, the strict reading, how the
// record follows the flow's state, and saving and loading through a store
// that fails.

#include "pavrel/core/account/flow/under_way.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/testing/failing_secret_store.hpp"

namespace pavrel::under_way_test {
namespace {

using testing::FailingSecretStore;

Key32 filled(std::uint8_t value) {
  Key32 key{};
  key.fill(value);
  return key;
}

// A key whose bytes count up from `first`.
Key32 counting(std::uint8_t first) {
  Key32 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

std::string numbers(const Key32& key) {
  std::string out = "[";
  for (std::size_t i = 0; i < key.size(); ++i) out += (i ? "," : "") + std::to_string(key[i]);
  return out + "]";
}

Member member(std::uint8_t fill, std::string name) {
  return Member{filled(fill), filled(static_cast<std::uint8_t>(fill + 100)), std::move(name), "windows"};
}

std::string member_text(const Member& m) {
  return R"({"sign":")" + service_base64(m.sign) + R"(","noise":")" + service_base64(m.noise) + R"(","name":")" +
         m.name + R"(","platform":")" + m.platform + R"("})";
}

UnderWay waiting_record() {
  UnderWay record;
  record.request = "join-17";
  record.pins.push_back(Pin{member(1, "bravo"), counting(10), counting(200)});
  return record;
}

UnderWay answering_record() {
  UnderWay record;
  record.answering.emplace_back("req-1", Answering{counting(0), false, member(2, "charlie"), std::nullopt});
  return record;
}

TEST(UnderWay, BothStoredFormsAreWrittenByteForByte) {
  const Pin pin = waiting_record().pins[0];
  EXPECT_EQ(encode_under_way(waiting_record()),
            R"({"email":null,"marketing":false,"request":"join-17","pins":[{"responder":)" +
                member_text(pin.responder) + R"(,"commitment":)" + numbers(pin.commitment) + R"(,"n_n":)" +
                numbers(pin.n_n) + R"(}],"confirmed":[],"answering":[],"reset_asked":false})");
  EXPECT_EQ(encode_under_way(answering_record()),
            R"({"email":null,"marketing":false,"request":null,"pins":[],"confirmed":[],"answering":[["req-1",{"n_a":)" +
                numbers(counting(0)) + R"(,"allowed":false,"newcomer":)" + member_text(member(2, "charlie")) +
                R"(,"n_n":null}]],"reset_asked":false})");
}

TEST(UnderWay, EveryFieldComesBackAsItWasWritten) {
  UnderWay full;
  full.email = "ana@example.test";
  full.marketing = true;
  full.request = "r";
  full.pins = {Pin{member(1, "bravo"), filled(2), filled(3)}, Pin{member(4, "delta"), filled(0), filled(255)}};
  full.confirmed = {filled(4), filled(1)};
  full.answering = {{"a", Answering{filled(5), true, member(6, "echo"), filled(7)}},
                    {"b", Answering{filled(8), false, member(9, "fox"), std::nullopt}}};
  full.reset_asked = true;
  for (const UnderWay& record : {UnderWay{}, waiting_record(), answering_record(), full}) {
    const auto back = decode_under_way(encode_under_way(record));
    ASSERT_TRUE(back.has_value()) << encode_under_way(record);
    EXPECT_EQ(*back, record);
  }
}

TEST(UnderWay, ReadingSkipsUnknownKeysAndTakesMissingOptionalsAsNone) {
  const std::string key = numbers(filled(1));
  const std::string m = member_text(member(1, "bravo"));
  struct Case {
    const char* what;
    std::string text;
    UnderWay expected;
  };
  UnderWay answering_without_nonce;
  answering_without_nonce.answering.emplace_back("x", Answering{filled(1), true, member(1, "bravo"), std::nullopt});
  const std::vector<Case> cases = {
      {"no email and no request",
       R"({"marketing":false,"pins":[],"confirmed":[],"answering":[],"reset_asked":false})", UnderWay{}},
      {"unknown keys everywhere",
       R"({"later":1,"email":null,"marketing":false,"request":null,"pins":[],"confirmed":[],"answering":[["x",{"n_a":)" +
           key + R"(,"allowed":true,"newcomer":)" + m + R"(,"extra":[1]}]],"reset_asked":false})",
       answering_without_nonce},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = decode_under_way(c.text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(UnderWay, AnythingOffMakesTheWholeRecordUnreadable) {
  const std::string key = numbers(filled(1));
  const std::string m = member_text(member(1, "bravo"));
  const std::string pin = R"({"responder":)" + m + R"(,"commitment":)" + key + R"(,"n_n":)" + key + "}";
  const auto with = [](const std::string& pins, const std::string& confirmed, const std::string& answering,
                       const std::string& tail = R"(,"reset_asked":false)") {
    return R"({"email":null,"marketing":false,"request":null,"pins":)" + pins + R"(,"confirmed":)" + confirmed +
           R"(,"answering":)" + answering + tail + "}";
  };
  std::string short_key = key;
  short_key.replace(short_key.rfind(",1"), 2, "");
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no reset_asked", with("[]", "[]", "[]", "")},
      {"no marketing", R"({"pins":[],"confirmed":[],"answering":[],"reset_asked":false})"},
      {"no pins", R"({"marketing":false,"confirmed":[],"answering":[],"reset_asked":false})"},
      {"a key given twice", with("[]", "[]", "[]", R"(,"reset_asked":false,"reset_asked":false)")},
      {"marketing as text", R"({"marketing":"no","pins":[],"confirmed":[],"answering":[],"reset_asked":false})"},
      {"email as a number", R"({"email":5,"marketing":false,"pins":[],"confirmed":[],"answering":[],"reset_asked":false})"},
      {"31 bytes", with("[]", "[" + short_key + "]", "[]")},
      {"a byte of 256", with("[]", "[[256" + key.substr(2) + "]", "[]")},
      {"a negative byte", with("[]", "[[-1" + key.substr(2) + "]", "[]")},
      {"a fractional byte", with("[]", "[[1.5" + key.substr(2) + "]", "[]")},
      {"a commitment in base64", with(R"([{"responder":)" + m + R"(,"commitment":")" + service_base64(filled(1)) +
                                          R"(","n_n":)" + key + "}]",
                                      "[]", "[]")},
      {"a pin without its nonce", with(R"([{"responder":)" + m + R"(,"commitment":)" + key + "}]", "[]", "[]")},
      {"a pin whose member is damaged", with(R"([{"responder":{"sign":"x"},"commitment":)" + key + R"(,"n_n":)" +
                                                 key + "}]",
                                             "[]", "[]")},
      {"a pair of three", with("[]", "[]", R"([["x",{"n_a":)" + key + R"(,"allowed":true,"newcomer":)" + m + "},1]]")},
      {"an answering without allowed", with("[]", "[]", R"([["x",{"n_a":)" + key + R"(,"newcomer":)" + m + "}]]")},
      {"a newcomer nonce too short",
       with("[]", "[]", R"([["x",{"n_a":)" + key + R"(,"allowed":true,"newcomer":)" + m + R"(,"n_n":[1]}]])")},
      {"text after the object", with("[" + pin + "]", "[]", "[]") + " {}"},
      {"an array", "[]"},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode_under_way(c.text).has_value()) << c.text;
  }
  // The same pin in a well-formed record is read, so the cases above fail
  // for what they change.
  EXPECT_TRUE(decode_under_way(with("[" + pin + "]", "[" + key + "]", "[]")).has_value());
}

TEST(UnderWay, TheRecordFollowsTheStageAndSortsItsTables) {
  FlowState state;
  state.marketing = true;
  state.reset_asked = true;
  state.answering.emplace("b", Answering{filled(1), false, member(1, "b"), std::nullopt});
  state.answering.emplace("\xc3\xa9", Answering{filled(2), false, member(2, "e"), std::nullopt});
  state.answering.emplace("ab", Answering{filled(3), false, member(3, "ab"), std::nullopt});
  state.answering.emplace("a", Answering{filled(4), false, member(4, "a"), std::nullopt});

  struct Case {
    const char* what;
    FlowStage stage;
    bool email;
    bool reset_asked;
  };
  const std::vector<Case> cases = {
      {"signed out", FlowStage::SignedOut{"a note"}, false, false},
      {"code sent", FlowStage::CodeSent{"ana@example.test"}, true, false},
      {"waiting", FlowStage::Waiting{}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.stage = c.stage;
    const UnderWay record = AccountFlow::under_way_record(state);
    EXPECT_EQ(record.email.has_value(), c.email);
    EXPECT_EQ(record.marketing, c.email);
    EXPECT_EQ(record.reset_asked, c.reset_asked);
    EXPECT_FALSE(record.request.has_value());
    std::vector<std::string> ids;
    for (const auto& [id, a] : record.answering) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "ab", "b", "\xc3\xa9"}));
  }

  // Pins come out by the responder's key whatever order they went in; the
  // confirmed keys stay in their order.
  FlowState one;
  FlowState two;
  one.stage = two.stage = FlowStage::Waiting{};
  one.own_join = OwnJoin{"r", {}, {filled(9), filled(1)}, {}, {}};
  two.own_join = OwnJoin{"r", {}, {filled(9), filled(1)}, {}, {}};
  for (std::uint8_t k : {7, 3, 200}) one.own_join->pins.emplace(filled(k), Pin{member(k, "m"), filled(k), filled(k)});
  for (std::uint8_t k : {200, 7, 3}) two.own_join->pins.emplace(filled(k), Pin{member(k, "m"), filled(k), filled(k)});
  const UnderWay record = AccountFlow::under_way_record(one);
  EXPECT_EQ(encode_under_way(record), encode_under_way(AccountFlow::under_way_record(two)));
  ASSERT_EQ(record.pins.size(), 3u);
  EXPECT_EQ(record.pins[0].responder.sign, filled(3));
  EXPECT_EQ(record.pins[2].responder.sign, filled(200));
  EXPECT_EQ(record.confirmed, (std::vector<Key32>{filled(9), filled(1)}));
  EXPECT_EQ(record.request, "r");

  // Two records that differ only in the order of confirmations differ.
  UnderWay swapped = record;
  std::swap(swapped.confirmed[0], swapped.confirmed[1]);
  EXPECT_NE(swapped, record);
}

TEST(UnderWay, NothingUnderWayRemovesTheEntry) {
  auto store = std::make_shared<FailingSecretStore>();
  EXPECT_TRUE(save_under_way(waiting_record(), *store));
  EXPECT_EQ(load_under_way(*store), waiting_record());
  EXPECT_TRUE(save_under_way(UnderWay{}, *store));
  EXPECT_FALSE(store->holds("service-under-way"));
  EXPECT_EQ(load_under_way(*store), UnderWay{});
  EXPECT_EQ(store->writes(), (std::vector<std::string>{"store service-under-way", "remove service-under-way"}));
}

TEST(UnderWay, StoreFailuresAreOneLineOnStandardErrorAndLoadAsNothing) {
  auto store = std::make_shared<FailingSecretStore>();
  struct Case {
    const char* what;
    FailingSecretStore::Op op;
    UnderWay record;
  };
  const std::vector<Case> cases = {
      {"storing", FailingSecretStore::Op::store, waiting_record()},
      {"removing", FailingSecretStore::Op::remove, UnderWay{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store->fail(c.op, "service-under-way", "the disk is full");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_under_way(c.record, *store));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Pavrel couldn't keep what's under way with account.pavrel.app: the disk is full\n");
  }
  ASSERT_TRUE(save_under_way(answering_record(), *store));
  store->fail(FailingSecretStore::Op::load, "service-under-way", "locked");
  EXPECT_EQ(load_under_way(*store), UnderWay{});
  EXPECT_EQ(load_under_way(*store), answering_record());
  const std::string garbage = "{\"marketing\":";
  ASSERT_TRUE(store->store("service-under-way", std::span(reinterpret_cast<const std::uint8_t*>(garbage.data()),
                                                          garbage.size())));
  EXPECT_EQ(load_under_way(*store), UnderWay{});
}

}  // namespace
}  // namespace pavrel::under_way_test
