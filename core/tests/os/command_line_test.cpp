#include "pavrel/core/os/command_line.hpp"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace pavrel::command_line_test {
namespace {

// What the started program's parser must give back is the argument itself;
// the written forms below are what that parser reads so (a backslash is
// literal unless a quote follows it, where each pair stands for one).
TEST(CommandLine, EachArgumentIsWrittenSoThatTheParserGivesItBackUnchanged) {
  struct Row {
    const wchar_t* arg;
    const wchar_t* written;
  };
  const std::vector<Row> rows = {
      {L"plain", L"plain"},
      {L"C:\\dir\\file.txt", L"C:\\dir\\file.txt"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"line\nbreak", L"\"line\nbreak\""},
      {L"C:\\Program Files\\Pavrel\\", L"\"C:\\Program Files\\Pavrel\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"a\\\\b c", L"\"a\\\\b c\""},
      {L"https://example.test/a?b=1&c=\"2\"", L"\"https://example.test/a?b=1&c=\\\"2\\\"\""},
  };
  for (const Row& row : rows) {
    std::wstring line = L"program ";
    os::append_argument(line, row.arg);
    EXPECT_EQ(line, std::wstring(L"program ") + row.written) << std::string(row.arg, row.arg + std::wcslen(row.arg));
  }
}

}  // namespace
}  // namespace pavrel::command_line_test
