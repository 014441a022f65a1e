#include "pavrel/windows/utf16.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::utf16_test {
namespace {

TEST(Utf16, LossyReplacesUnpairedSurrogatesAndStrictRefuses) {
  const struct {
    const char* name;
    std::u16string units;
    std::string lossy;
    bool strict_ok;
  } cases[] = {
      {"empty", u"", "", true},
      {"ASCII", u"Paste me", "Paste me", true},
      {"several scripts", u"\u00EB \u79CB\u5B50 \u03A9\u03BC\u03AD\u03B3\u03B1 \U0001F600",
       "\xC3\xAB \xE7\xA7\x8B\xE5\xAD\x90 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xF0\x9F\x98\x80", true},
      {"lone high surrogate", std::u16string{u'a', 0xD83D, u'b'}, "a\xEF\xBF\xBD" "b", false},
      {"lone low surrogate", std::u16string{u'a', 0xDE00}, "a\xEF\xBF\xBD", false},
      {"high surrogate at the end", std::u16string{0xD83D}, "\xEF\xBF\xBD", false},
      {"reversed pair", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"two highs then a low", std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
      {"zero unit kept", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_to_utf8(c.units), c.lossy);
    const auto strict = utf16_to_utf8_strict(c.units);
    EXPECT_EQ(strict.has_value(), c.strict_ok);
    if (strict) {
      EXPECT_EQ(*strict, c.lossy);
    }
    // Repairing gives the units whose strict decoding is the lossy text.
    EXPECT_EQ(utf16_to_utf8_strict(utf16_repaired(c.units)), c.lossy);
    EXPECT_EQ(utf8_to_utf16(c.lossy), utf16_repaired(c.units));
  }
}

TEST(Utf16, BytesAreLittleEndianAndAnOddLastByteIsIgnored) {
  EXPECT_EQ(utf16le_units(Bytes{0x61, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x63}), (std::u16string{u'a', 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16le_units(Bytes{0x61}), u"");
  EXPECT_EQ(utf16le_bytes(u"a\u79CB"), (Bytes{0x61, 0x00, 0xCB, 0x79}));
}

TEST(Utf16, InvalidUtf8BecomesOneReplacementPerBrokenSequence) {
  const std::u16string r(1, static_cast<char16_t>(kReplacementCharacter));
  const struct {
    const char* name;
    std::string text;
    std::u16string units;
  } cases[] = {
      {"stray continuation", "a\x80" "b", u"a" + r + u"b"},
      {"invalid lead byte", "\xFF", r},
      {"overlong two-byte form", "\xC0\x80", r + r},
      {"overlong three-byte form", "\xE0\x80\x80", r + r + r},
      {"encoded surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"truncated at the end", "a\xE7\xA7", u"a" + r},
      {"truncated four-byte form before ASCII", "a\xF0\x9F\x98" "b", u"a" + r + u"b"},
      {"largest code point", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_to_utf16(c.text), c.units);
  }
}

}  // namespace
}  // namespace pavrel::win::utf16_test
