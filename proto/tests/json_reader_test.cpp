// The reader's strict mode: what it refuses beyond plain JSON, with the
// caller's words, and the value it builds for readers that look by hand.

#include "pavrel/proto/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::json_reader_test {
namespace {

using namespace std::string_literals;

constexpr JsonStrict kRules{
    .depth_limit = 4,
    .zero_byte = "zero",
    .member_twice = "twice",
    .too_deep = "deep",
    .not_json = "not json",
};

// Nesting of the given depth: [[[...]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, StrictReadingRefusesWithTheCallersWords) {
  struct Case {
    const char* name;
    std::string text;
    const char* fault;  // none: read
  };
  const std::vector<Case> cases{
      {"an object", R"({"a":1,"b":[true,null,"x"]})", nullptr},
      {"blanks after", "{} \n\t\r", nullptr},
      {"the same key in sibling objects", R"([{"a":1},{"a":2}])", nullptr},
      {"the same key at two levels", R"({"a":{"a":1}})", nullptr},
      {"a member twice", R"({"a":1,"a":2})", "twice"},
      {"a member twice, nested", R"({"a":[{"b":1,"c":2,"b":3}]})", "twice"},
      {"a member twice, in an object after one closed", R"({"x":{"a":1},"y":{"b":1,"b":2}})", "twice"},
      {"as deep as allowed", nested(4), nullptr},
      {"deeper than allowed", nested(5), "deep"},
      {"a zero byte after", "{}\0"s, "zero"},
      {"a zero byte and more after", "{}\0x"s, "zero"},
      {"a blank and a zero byte after", "{} \0x"s, "zero"},
      {"a zero byte inside a string", "{\"a\":\"\0\"}"s, "zero"},
      {"text after", "{}x", "not json"},
      {"two values", "{}{}", "not json"},
      {"nothing", "", "not json"},
      {"cut short", R"({"a":)", "not json"},
      {"a raw control character in a string", "[\"\x01\"]", "not json"},
      {"bad UTF-8 in a string", "[\"\xC0\x80\"]", "not json"},
      // Faults come in the order the text shows them.
      {"cut short after a member twice", R"({"a":1,"a":2)", "not json"},
      {"too deep before a member twice", R"({"a":1,"a":[[[[]]]]})", "deep"},
  };
  for (const Case& c : cases) {
    const auto value = json_parse_value(c.text, kRules);
    if (c.fault == nullptr) {
      ASSERT_TRUE(value) << c.name << ": " << value.error();
      EXPECT_EQ(*value, JsonValue::parse(c.text)) << c.name;
    } else {
      ASSERT_FALSE(value) << c.name;
      EXPECT_EQ(value.error(), c.fault) << c.name;
    }
  }
}

TEST(JsonReader, StrictReadingKeepsTheReadersOwnDescriptionWhenAskedTo) {
  JsonStrict rules;
  rules.not_json = "";
  EXPECT_EQ(json_parse_value("{}x", rules).error(), "trailing characters at line 1 column 3");
  EXPECT_EQ(json_parse_value(nested(kJsonDepthLimit), rules).has_value(), true);
  EXPECT_EQ(json_parse_value(nested(kJsonDepthLimit + 1), rules).error(), rules.too_deep);
  rules.depth_limit = kJsonDepthMost;
  EXPECT_TRUE(json_parse_value(nested(kJsonDepthMost), rules));
  EXPECT_EQ(json_parse_value(nested(kJsonDepthMost + 1), rules).error(), rules.too_deep);
}

// Counts the members a sink is offered; it wants each value, so that the
// reader hands every member on.
class CountingSink final : public JsonSink {
 public:
  void scalar(const JsonValue& /*v*/) override {}
  void open(bool /*object*/) override {}
  JsonSink* member(std::string_view /*key*/) override {
    ++members;
    return this;
  }
  JsonSink* element() override { return this; }
  int members = 0;
};

// Plain reading takes the last of a member given twice, as the control
// messages always have; strict reading refuses it even where the sink
// skips the object.
TEST(JsonReader, AMemberTwiceIsRefusedOnlyInStrictReading) {
  CountingSink plain;
  EXPECT_TRUE(json_parse_into(R"({"a":1,"a":2})", plain));
  EXPECT_EQ(plain.members, 2);

  class SkippingSink final : public JsonSink {
   public:
    void scalar(const JsonValue& /*v*/) override {}
    void open(bool /*object*/) override {}
  } skipping;
  EXPECT_TRUE(json_parse_into(R"({"x":{"a":1,"a":2}})", skipping));
  EXPECT_EQ(json_parse_strict(R"({"x":{"a":1,"a":2}})", skipping, kRules).error(), "twice");
}

}  // namespace
}  // namespace pavrel::json_reader_test
