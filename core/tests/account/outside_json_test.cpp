// Every reader of JSON that comes from outside or from disk, run on the same
// hostile texts: a zero byte with or without bytes after a complete value,
// and a long array of empty objects, which a tree built with the parser's
// callback reads in time that grows with the square of its length (the
// benchmark beside the readers measures that).

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/core/account/flow/under_way.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/core/relay/pairing_notice.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::outside_json_test {
namespace {

struct Reader {
  const char* name;
  // A text the reader takes.
  std::string valid;
  // Whether the reader took the text.
  std::function<bool(std::string_view)> reads;
  // Whether it takes an object with only an unknown member.
  bool takes_unknown_member = false;
  // Whether it reads through a path of its own, rather than the same parse
  // and walk as a reader above it: the long text is given only to those.
  bool own_path = true;
};

// Whether a reader of the form std::expected<T, std::string>(std::string_view)
// took the text.
template <auto Read>
bool takes(std::string_view text) {
  return Read(text).has_value();
}

std::vector<Reader> readers() {
  const Bytes control = encode_control_message(ControlMessage::ListWindows{});
  const std::string key = R"("AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=")";
  const std::string member = R"({"sign":)" + key + R"(,"noise":)" + key + R"(,"name":"n","platform":"windows"})";
  const auto id = testing::identity(9);
  const Entry entry = Entry::sign(Kind::root, Hash32{}, "acct", Member::from_identity(id, "den", "windows"), 100, id);
  return {
      {"service reply: updates", R"({"log":{"from":"start","entries":[]},"joins":[]})", takes<read_updates>},
      {"service reply: account", R"({"email":"a@b","accountId":"x","marketing":false})", takes<read_account_info>,
       false, false},
      {"service reply: join", R"({"id":"j","newcomer":)" + member + R"(,"expires":5,"state":"open","replies":[]})",
       takes<read_join_view>, false, false},
      {"service reply: computers", R"([{"sign":)" + key + "}]", takes<read_seen_list>, false, false},
      {"service reply: ticket", R"({"ticket":"t","relay":"r","expires":5})", takes<read_ticket>, false, false},
      {"service reply: head", R"({"head":)" + key + "}", takes<read_head>, false, false},
      {"service reply: due", R"({"due":5})", takes<read_due>, false, false},
      {"service reply: problem", R"({"message":"m"})", takes<read_problem>, true, false},
      {"log entry", encode_entry(entry), takes<decode_entry>, false, false},
      {"log member", member, takes<decode_member>, false, false},
      {"pairing notice", R"({"pair":"0123456789abcdef0123456789abcdef01234567"})",
       [](std::string_view text) { return read_pairing_notice(text).has_value(); }},
      {"what is under way", encode_under_way(UnderWay{}),
       [](std::string_view text) { return decode_under_way(text).has_value(); }},
      {"log entries", "[]", takes<decode_entries>},
      {"control message", std::string(control.begin(), control.end()),
       [](std::string_view text) {
         const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
         return decode_control_message(std::span(bytes, text.size())).has_value();
       },
       true},
  };
}

// The parser takes a zero byte for the end of the text; nothing but blanks
// may follow the value, so each of these is refused.
TEST(OutsideJson, AZeroByteAfterTheValueIsRefusedByEveryReader) {
  using namespace std::string_literals;
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(reader.name);
    ASSERT_TRUE(reader.reads(reader.valid)) << "the valid text reads";
    EXPECT_TRUE(reader.reads(reader.valid + " \n")) << "blanks after the value are fine";
    for (const std::string& tail : {"\0"s, "\0x"s, " \0x"s, "\0garbage{"s}) {
      EXPECT_FALSE(reader.reads(reader.valid + tail)) << "followed by " << tail.size() << " bytes";
    }
  }
}

// {"zz":[{},{},...]} of about the given size.
std::string empty_objects(std::size_t size) {
  std::string text = R"({"zz":[{})";
  text.reserve(size + 8);
  while (text.size() + 5 < size) text += ",{}";
  text += "]}";
  return text;
}

// Each reader answers 1 MiB of empty objects, and answers as it does for a
// short text of the same shape: only the control messages and a problem
// take an unknown member alone. How the time grows with the length is the benchmark's to
// measure (bench/outside_json_bench.cpp), beside a plain parse of the same
// text; a test on a shared machine cannot tell 4x from 16x reliably.
TEST(OutsideJson, ALongArrayOfEmptyObjectsIsAnswered) {
  const std::string whole = empty_objects(1024 * 1024);
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(reader.name);
    EXPECT_EQ(reader.reads(R"({"zz":[{}]})"), reader.takes_unknown_member);
    if (!reader.own_path) continue;
    EXPECT_EQ(reader.reads(whole), reader.takes_unknown_member);
    EXPECT_TRUE(reader.reads(reader.valid)) << "the reader still reads after it";
  }
}

}  // namespace
}  // namespace pavrel::outside_json_test
