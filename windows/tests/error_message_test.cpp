#include "pavrel/windows/error_message.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::error_message_test {
namespace {

TEST(ErrorMessage, RecordedThenSystemThenTheCode) {
  struct Case {
    const char* what;
    std::string_view recorded, system_text;
    std::uint32_t code;
    std::string expected;
  } const cases[] = {
      {"the call's own description wins", "The device was removed.\r\n", "Access is denied.\r\n", 5,
       "The device was removed."},
      {"the system's text, its line break removed", "", "Procedure not found.\r\n", 127, "Procedure not found."},
      {"trailing blanks and tabs go too", "", "Class not registered  \t", 0x80040154, "Class not registered"},
      {"a description of blanks counts as none", " \r\n", "Not implemented", 0x80004001, "Not implemented"},
      {"no text: the code in hexadecimal", "", "", 0x80040154, "0x80040154"},
      {"media errors have no text under some systems", "", "\r\n", 0xC00D36B4, "0xC00D36B4"},
      {"small codes keep their eight digits", "", "", 0x7F, "0x0000007F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_error_message(c.recorded, c.system_text, c.code), c.expected);
  }
}

}  // namespace
}  // namespace pavrel::win::error_message_test
