// Lower-casing as names are compared on both systems.

#include <gtest/gtest.h>

#include <string>

#include "pavrel/base/unicode_lower.hpp"

namespace pavrel::unicode_lower_test {
namespace {

TEST(UnicodeLower, MapsTextByTheFullUnconditionalMappings) {
  struct Row {
    const char* name;
    std::string text;
    std::string lowered;
  };
  const Row rows[] = {
      {"ASCII", "A.TXT", "a.txt"},
      {"already small", "a 2.txt", "a 2.txt"},
      {"Latin-1", "\u00C4rger.TXT", "\u00E4rger.txt"},
      {"capital I with dot takes a combining dot", "\u0130stanbul", "i\u0307stanbul"},
      {"dotless small i stays", "\u0131", "\u0131"},
      {"a sigma that ends a word is final", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"a sigma inside a word is not", "\u039F\u03A3\u039F", "\u03BF\u03C3\u03BF"},
      {"a sigma alone is not", "\u03A3", "\u03C3"},
      {"after a digit it is not", "1\u03A3", "1\u03C3"},
      {"before a space or a full stop it is", "\u0391\u03A3 \u0391\u03A3.", "\u03B1\u03C2 \u03B1\u03C2."},
      {"case-ignorable marks are looked past",
       "\u0391'\u03A3\u0301 \u0391\u03A3'\u0391",
       "\u03B1'\u03C2\u0301 \u03B1\u03C3'\u03B1"},
      {"two sigmas: only the last is final", "\u0391\u03A3\u03A3", "\u03B1\u03C3\u03C2"},
      {"after invalid bytes it is not", std::string("\xFF\xCE\xA3", 3), std::string("\xFF\xCF\x83", 3)},
      {"a small sigma keeps its form", "\u03B1\u03C3", "\u03B1\u03C3"},
      {"Cyrillic", "\u0414\u041E\u041C", "\u0434\u043E\u043C"},
      {"outside the first plane", "\U00010400", "\U00010428"},
      {"emoji and CJK unchanged", "\U0001F600\u79CB\u5B50", "\U0001F600\u79CB\u5B50"},
      {"invalid bytes pass through", std::string("A\xFF" "B", 3), std::string("a\xFF" "b", 3)},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(unicode_lower(row.text), row.lowered);
  }
}

TEST(UnicodeLower, GivesOneCodePointsForm) {
  char32_t out[3];
  ASSERT_EQ(lower_code_point(U'\u0130', out), 2u);
  EXPECT_EQ(out[0], U'i');
  EXPECT_EQ(out[1], U'\u0307');
  ASSERT_EQ(lower_code_point(U'\u212A', out), 1u) << "the Kelvin sign";
  EXPECT_EQ(out[0], U'k');
  ASSERT_EQ(lower_code_point(U'\x10FFFF', out), 1u);
  EXPECT_EQ(out[0], U'\x10FFFF');
}

}  // namespace
}  // namespace pavrel::unicode_lower_test
