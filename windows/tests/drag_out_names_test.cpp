// Display names and the descriptor block of files dragged out of a portal.

#include "pavrel/windows/drag_out_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::win::drag_out_names_test {
namespace {

std::vector<OfferedFile> named(const std::vector<std::string>& names) {
  std::vector<OfferedFile> files;
  for (const auto& name : names) files.push_back(OfferedFile{name, 1});
  return files;
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::u16string name_at(const Bytes& bytes, std::size_t at) {
  std::u16string units;
  for (std::size_t u = 0; u < kDescriptorNameUnits; ++u) {
    units.push_back(static_cast<char16_t>(bytes[at + 2 * u] | bytes[at + 2 * u + 1] << 8));
  }
  return units;
}

TEST(DragOutNames, EachNameIsSafeAndUniqueLowerCased) {
  struct Row {
    const char* name;
    std::vector<std::string> offered;
    std::vector<std::string> shown;
  };
  const Row rows[] = {
      {"same name in three cases", {"a.txt", "a.txt", "A.TXT"}, {"a.txt", "a 2.txt", "A 3.TXT"}},
      {"a numbered name already offered", {"a 2.txt", "a.txt", "a.txt"}, {"a 2.txt", "a.txt", "a 3.txt"}},
      {"Latin-1 cases meet", {"\u00C4.txt", "\u00E4.txt"}, {"\u00C4.txt", "\u00E4 2.txt"}},
      {"a capital I with dot meets i and a combining dot",
       {"\u0130.txt", "i\u0307.txt", "i.txt"},
       {"\u0130.txt", "i\u0307 2.txt", "i.txt"}},
      {"host names are made safe", {"../x/b:c.txt", "CON"}, {"b-c.txt", "_CON"}},
      {"empty names", {"", ""}, {"Untitled", "Untitled 2"}},
      {"no files", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(unique_drag_names(named(row.offered)), row.shown);
  }
}

TEST(DragOutNames, ManyEqualNamesCountUp) {
  const std::vector<OfferedFile> files(1000, OfferedFile{"x.bin", 0});
  const auto names = unique_drag_names(files);
  ASSERT_EQ(names.size(), 1000u);
  EXPECT_EQ(names[0], "x.bin");
  EXPECT_EQ(names[1], "x 2.bin");
  EXPECT_EQ(names[999], "x 1000.bin");
}

TEST(DragOutNames, DescriptorBlockLayout) {
  const std::vector<OfferedFile> files = {{"a", -1}, {"b", (std::int64_t{1} << 32) + 5}, {"c", 7}};
  const std::vector<std::string> names = {"a.txt", "\u79CB\u5B50.txt", "c"};
  const Bytes block = file_group_descriptor(files, names);
  ASSERT_EQ(block.size(), 4u + 592u * 3u);
  EXPECT_EQ(u32_at(block, 0), 3u);
  struct Row {
    std::uint32_t high;
    std::uint32_t low;
    std::u16string name;
  };
  const Row rows[] = {{0, 0, u"a.txt"}, {1, 5, u"\u79CB\u5B50.txt"}, {0, 7, u"c"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::size_t at = 4 + 592 * i;
    EXPECT_EQ(u32_at(block, at), 0x4040u);
    for (std::size_t b = 4; b < 64; ++b) EXPECT_EQ(block[at + b], 0) << b;
    EXPECT_EQ(u32_at(block, at + 64), rows[i].high);
    EXPECT_EQ(u32_at(block, at + 68), rows[i].low);
    std::u16string expected = rows[i].name;
    expected.resize(kDescriptorNameUnits, u'\0');
    EXPECT_EQ(name_at(block, at + 72), expected);
  }
  EXPECT_EQ(file_group_descriptor({}, {}), (Bytes{0, 0, 0, 0}));
}

TEST(DragOutNames, LongNamesAreCutWithoutSplittingAPair) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t units;
  };
  std::string emoji, plain, mixed = "a";
  for (int i = 0; i < 150; ++i) emoji += "\U0001F600";  // 300 units
  for (int i = 0; i < 300; ++i) plain += "\u00E9";
  for (int i = 0; i < 150; ++i) mixed += "\U0001F600";  // the 259th unit ends a pair
  const Row rows[] = {
      {"emoji: the 259th unit would split a pair", emoji, 258},
      {"one unit per character", plain, 259},
      {"a pair ends at the 259th unit", mixed, 259},
      {"short", "x", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string cut = descriptor_name(row.text);
    EXPECT_EQ(cut.size(), row.units);
    const Bytes block = file_group_descriptor(std::vector<OfferedFile>{{"f", 1}}, std::vector<std::string>{row.text});
    const std::u16string written = name_at(block, 4 + 72);
    EXPECT_EQ(written.substr(0, cut.size()), cut);
    EXPECT_EQ(written.find_first_not_of(u'\0', cut.size()), std::u16string::npos) << "zero to the end";
  }
}

}  // namespace
}  // namespace pavrel::win::drag_out_names_test
