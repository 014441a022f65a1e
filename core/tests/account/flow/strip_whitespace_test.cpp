// White space removed from a typed code, wherever it stands.

#include "pavrel/core/account/flow/strip_whitespace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::strip_whitespace_test {
namespace {

TEST(StripWhitespace, RemovesEveryWhiteSpaceCharacterAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string typed;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"blanks around and inside", " 123 456 ", "123456"},
      {"only white space", " \t\r\n\v\f", ""},
      {"empty", "", ""},
      {"next line and no-break space", "1\xc2\x85" "2\xc2\xa0" "3", "123"},
      {"ogham space, en quad to hair space", "\xe1\x9a\x80" "4\xe2\x80\x80\xe2\x80\x8a" "5", "45"},
      {"line and paragraph separators, narrow and math spaces", "\xe2\x80\xa8\xe2\x80\xa9" "6\xe2\x80\xaf\xe2\x81\x9f",
       "6"},
      {"ideographic space", "7\xe3\x80\x80" "8", "78"},
      // Zero-width space and the byte-order mark are not White_Space.
      {"zero width space stays", "1\xe2\x80\x8b" "2", "1\xe2\x80\x8b" "2"},
      {"byte-order mark stays", "\xef\xbb\xbf" "1", "\xef\xbb\xbf" "1"},
      {"letters and accents stay", "caf\xc3\xa9 1", "caf\xc3\xa9" "1"},
      {"bytes that are not UTF-8 stay", "\xff 1\xc2", "\xff" "1\xc2"},
      // A broken sequence whose tail is a blank: the blank is still removed.
      {"a lead byte before a blank", "\xe2 9", "\xe2" "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(strip_whitespace(c.typed), c.sent);
  }
}

TEST(StripWhitespace, TrimmingRemovesWhiteSpaceAtTheEndsOnly) {
  struct Case {
    const char* what;
    std::string typed;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"blanks, tabs and line breaks around, blanks inside", " \t\r\n a b@c.d \n\t", "a b@c.d"},
      {"ideographic space and next line around", "\xe3\x80\x80" "x@y" "\xc2\x85", "x@y"},
      {"only white space", " \xe3\x80\x80\t", ""},
      {"empty", "", ""},
      {"nothing to trim", "a\xe3\x80\x80" "b", "a\xe3\x80\x80" "b"},
      {"bytes that are not UTF-8 stay", " \xff ", "\xff"},
      {"zero width space is not white space", "\xe2\x80\x8b" "a ", "\xe2\x80\x8b" "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trim_whitespace(c.typed), c.sent);
  }
}

}  // namespace
}  // namespace pavrel::strip_whitespace_test
