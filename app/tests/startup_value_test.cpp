// The Run value's text and data, and the rule that reads the user's
// switch-off mark.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pavrel/app/startup_value.hpp"

namespace pavrel::app::startup_value_test {
namespace {

TEST(StartupValueTest, TheRunTextQuotesThePathAsGivenAndTheMarkReadsItsLowestBit) {
  const std::u16string path = u"C:\\Program Files\\P\u00e4vrel \u6587\\pavrel.exe";
  EXPECT_EQ(run_value_text(path), u"\"" + path + u"\" --background");
  const auto data = run_value_data(u"C:\\a b\\p.exe");
  const std::u16string text = u"\"C:\\a b\\p.exe\" --background";
  ASSERT_EQ(data.size(), (text.size() + 1) * 2);
  EXPECT_EQ(data[0], '"');
  EXPECT_EQ(data[1], 0);
  EXPECT_EQ(data[data.size() - 2], 0);
  EXPECT_EQ(data[data.size() - 1], 0);
  const auto non_ascii = run_value_data(u"\u00e4");
  EXPECT_EQ(non_ascii[2], 0xE4);
  EXPECT_EQ(non_ascii[3], 0x00);

  struct Row {
    std::optional<std::vector<std::uint8_t>> mark;
    bool on;
  };
  const std::vector<Row> rows = {
      {std::nullopt, true},
      {std::vector<std::uint8_t>{}, true},
      {std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {std::vector<std::uint8_t>{1}, false},
      {std::vector<std::uint8_t>{0xFE, 1}, true},
  };
  for (const auto& row : rows) {
    std::optional<std::span<const std::uint8_t>> mark;
    if (row.mark) mark = std::span<const std::uint8_t>(*row.mark);
    EXPECT_EQ(approved_for_start(mark), row.on);
  }
}

}  // namespace
}  // namespace pavrel::app::startup_value_test
