// UTF-8 as it is checked and decoded: which bytes start a code point, and
// how far the run of bytes reaches where none does.

#include <gtest/gtest.h>

#include <string>

#include "pavrel/base/utf8.hpp"

namespace pavrel::utf8_test {
namespace {

TEST(Utf8, EachStartingByteIsACodePointOrAnInvalidRun) {
  struct Row {
    const char* name;
    std::string text;
    char32_t value;      // 0: no code point starts at the first byte
    std::size_t length;  // of the code point, or of the invalid run
  };
  const Row rows[] = {
      {"ASCII", "a", U'a', 1},
      {"two bytes", "\xC3\xAB", 0xEB, 2},
      {"three bytes", "\xE7\xA7\x8B", 0x79CB, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"largest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"stray continuation", "\x80", 0, 1},
      {"byte that starts nothing", "\xFF", 0, 1},
      {"overlong two-byte lead", "\xC0\x80", 0, 1},
      {"overlong three-byte form", "\xE0\x80\x80", 0, 1},
      {"encoded surrogate", "\xED\xA0\x80", 0, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
      {"lead past U+10FFFF", "\xF5\x80\x80\x80", 0, 1},
      {"cut short at the end", "\xE7\xA7", 0, 2},
      {"cut short before ASCII", "\xF0\x9F\x98" "b", 0, 3},
      {"cut short before another lead", "\xE7\xE7\xA7\x8B", 0, 1},
  };
  for (const Row& row : rows) {
    const auto c = utf8_code_point_at(row.text, 0);
    if (row.value != 0) {
      ASSERT_TRUE(c) << row.name;
      EXPECT_EQ(c->value, row.value) << row.name;
      EXPECT_EQ(c->length, row.length) << row.name;
    } else {
      EXPECT_FALSE(c) << row.name;
      EXPECT_EQ(utf8_invalid_length(row.text, 0), row.length) << row.name;
    }
    EXPECT_EQ(is_valid_utf8(row.text), row.value != 0 && row.length == row.text.size()) << row.name;
  }
}

TEST(Utf8, LossyTextMarksEachInvalidByte) {
  EXPECT_EQ(utf8_lossy("a\xE7\xA7" "b\xC3\xAB"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xC3\xAB");
  EXPECT_EQ(utf8_to_code_points("\xFF" "a"), (std::u32string{kReplacementCharacter, U'a'}));
  EXPECT_EQ(code_points_to_utf8(U"\u00EB\U0001F600"), "\xC3\xAB\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace pavrel::utf8_test
