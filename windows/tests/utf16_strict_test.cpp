#include "pavrel/windows/utf16.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::utf16_strict_test {
namespace {

TEST(Utf16Strict, DecodesStrictly) {
  struct Case {
    std::u16string text;
    std::optional<std::string> utf8;
  } const cases[] = {
      {u"", std::string()},
      {u"My PC", std::string("My PC")},
      {u"K\u00fcche \u6771", std::string("K\xc3\xbc" "che \xe6\x9d\xb1")},
      {u"\U0001F600", std::string("\xf0\x9f\x98\x80")},
      {std::u16string(1, char16_t(0xd83d)), std::nullopt},            // a lone high surrogate
      {std::u16string{u'a', char16_t(0xde00), u'b'}, std::nullopt},   // a lone low surrogate
      {std::u16string{char16_t(0xd83d), u'x'}, std::nullopt},         // high then no low
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8_strict(c.text), c.utf8);
}

TEST(Utf16Strict, EncodesAndReplacesWhatIsNotUtf8) {
  EXPECT_EQ(utf8_to_utf16("K\xc3\xbc" "che \xf0\x9f\x98\x80"), u"K\u00fcche \U0001F600");
  EXPECT_EQ(utf8_to_utf16("a\xff" "b"), u"a\ufffdb");
  EXPECT_EQ(utf8_to_utf16("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd") << "an encoded surrogate";
  EXPECT_EQ(utf8_to_utf16("\xc0\xaf"), u"\ufffd\ufffd") << "an overlong form";
}

}  // namespace
}  // namespace pavrel::win::utf16_strict_test
