// Objects and lists declared by a caller, read with its own fault texts.

#include "pavrel/proto/json_object_sink.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/proto/json_list_sink.hpp"
#include "pavrel/proto/json_reader.hpp"

namespace pavrel::json_object_sink_test {
namespace {

// A number into its place (a plain one or an optional); anything else is
// "<name> is not a number".
template <class Out>
class NumberSink final : public JsonSink {
 public:
  NumberSink(Out& out, std::string name) : out_(out), name_(std::move(name)) {}
  NumberSink(Out& out) : NumberSink(out, "an element") {}
  void scalar(const JsonValue& /*v*/) override { fail(name_ + " is not a number"); }
  void open(bool /*object*/) override { fail(name_ + " is not a number"); }
  void unsigned_number(std::uint64_t n) override { out_ = n; }

 private:
  Out& out_;
  std::string name_;
};

std::string missing_text(std::string_view key) { return "no " + std::string(key); }

// One member of each presence, and a list; what reads and the first fault
// in the declared order.
TEST(JsonObjectSink, DeclaredObjectsReadEachMemberByItsPresence) {
  struct Read {
    std::uint64_t required = 0;
    std::optional<std::uint64_t> nullable;
    std::optional<std::uint64_t> optional;
    std::optional<std::uint64_t> may_be_missing;
    std::vector<std::uint64_t> list;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* fault;  // none: read
    std::optional<std::uint64_t> nullable{};
    std::optional<std::uint64_t> optional{};
    std::vector<std::uint64_t> list{};
  };
  const std::string rest = R"("n":null,"l":[])";
  const std::vector<Case> cases{
      {"all given", R"({"r":1,"n":2,"o":3,"m":4,"l":[5,6],"other":{"x":[]}})", nullptr, 2, 3, {5, 6}},
      {"only what must be there", R"({"r":1,)" + rest + "}", nullptr},
      {"optional null", R"({"r":1,"o":null,)" + rest + "}", nullptr},
      {"members in any order", R"({"l":[7],"n":null,"r":1})", nullptr, {}, {}, {7}},
      {"required missing", R"({)" + rest + "}", "no r"},
      {"required null", R"({"r":null,)" + rest + "}", "no r"},
      {"nullable missing", R"({"r":1,"l":[]})", "no n"},
      {"null where it is read like any value", R"({"r":1,"m":null,)" + rest + "}", "m is not a number"},
      {"a member of the wrong kind", R"({"r":"1",)" + rest + "}", "r is not a number"},
      // The declared order decides, not the order of the text.
      {"two faults", R"({"n":"x","r":"y","l":[]})", "r is not a number"},
      {"a fault before a missing member", R"({"r":1,"n":"x"})", "n is not a number"},
      {"the first faulty element", R"({"r":1,"n":null,"l":[1,"a",{}]})", "an element is not a number"},
      {"a list that is not one", R"({"r":1,"n":null,"l":{}})", "not a list"},
      {"an array", "[1]", "not an object"},
      {"a scalar", "1", "not an object"},
  };
  for (const Case& c : cases) {
    Read read;
    NumberSink<std::uint64_t> r(read.required, "r");
    NumberSink<std::optional<std::uint64_t>> n(read.nullable, "n");
    NumberSink<std::optional<std::uint64_t>> o(read.optional, "o");
    NumberSink<std::optional<std::uint64_t>> m(read.may_be_missing, "m");
    JsonListSink<std::uint64_t, NumberSink<std::uint64_t>> l(read.list, "not a list");
    JsonObjectSink object("not an object", missing_text,
                          {{"r", &r},
                           {"n", &n, JsonPresence::nullable},
                           {"o", &o, JsonPresence::optional},
                           {"m", &m, JsonPresence::may_be_missing},
                           {"l", &l}});
    const JsonStatus status = json_parse_strict(c.text, object, JsonStrict{});
    if (c.fault == nullptr) {
      ASSERT_TRUE(status) << c.name << ": " << status.error();
      EXPECT_EQ(read.required, 1U) << c.name;
      EXPECT_EQ(read.nullable, c.nullable) << c.name;
      EXPECT_EQ(read.optional, c.optional) << c.name;
      EXPECT_EQ(read.list, c.list) << c.name;
    } else {
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error(), c.fault) << c.name;
    }
  }
}

}  // namespace
}  // namespace pavrel::json_object_sink_test
