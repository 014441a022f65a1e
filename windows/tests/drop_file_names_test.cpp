// File lists dropped or copied by other programs, read within their block.

#include "pavrel/windows/drop_file_names.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::drop_file_names_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes head(std::uint32_t offset, bool wide) {
  Bytes block(kDropFilesHeadSize, 0);
  block[0] = static_cast<std::uint8_t>(offset);
  block[16] = wide ? 1 : 0;
  return block;
}

Bytes with_units(Bytes block, std::u16string_view units) {
  for (const char16_t u : units) {
    block.push_back(static_cast<std::uint8_t>(u));
    block.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return block;
}

TEST(DropFileNames, ReadsOnlyWithinTheBlock) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    Bytes block;
    DropFileNames names;
  };
  Bytes narrow = head(20, false);
  for (const char c : "C:\\a.txt\0C:\\b\0\0"s) narrow.push_back(static_cast<std::uint8_t>(c));
  const Row rows[] = {
      {"two wide names", with_units(head(20, true), u"C:\\\u79CB\u5B50.txt\0C:\\b\0\0"s),
       {true, {u"C:\\\u79CB\u5B50.txt", u"C:\\b"}}},
      {"ANSI names", narrow, {false, {u"C:\\a.txt", u"C:\\b"}}},
      {"one zero unit: no names", with_units(head(20, true), u"\0"s), {true, {}}},
      {"a list without its end", with_units(head(20, true), u"C:\\a\0C:\\cut"s), {true, {u"C:\\a"}}},
      {"an odd last byte", [] {
         Bytes b = with_units(head(20, true), u"C:\\a\0"s);
         b.push_back('x');
         return b;
       }(), {true, {u"C:\\a"}}},
      {"an offset past the block", with_units(head(200, true), u"C:\\a\0\0"s), {true, {}}},
      {"an offset inside the head", with_units(head(4, true), u"C:\\a\0\0"s), {true, {}}},
      {"shorter than the head", Bytes(12, 0), {true, {}}},
      {"a gap before the list", with_units(with_units(head(24, true), u"\0\0"s), u"C:\\a\0\0"s), {true, {u"C:\\a"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(drop_file_names(row.block), row.names);
  }
}

}  // namespace
}  // namespace pavrel::win::drop_file_names_test
