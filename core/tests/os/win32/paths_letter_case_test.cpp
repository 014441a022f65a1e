// Windows names files without regard to letter case; the canonical form is
// the case on disk, so paths typed in another case compare equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>

#include "pavrel/core/os/paths.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::paths_letter_case_test {
namespace {

namespace fs = std::filesystem;

fs::path upper(const fs::path& path) {
  std::wstring text = path.wstring();
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
  return fs::path(text);
}

TEST(PathsLetterCase, CanonicalFormIsTheCaseOnDisk) {
  testing::TempFolder temp;
  const fs::path root = os::canonical_path(temp.path()).value();
  fs::create_directories(root / "Offered" / "abc");
  std::ofstream(root / "Offered" / "abc" / "File.txt") << "x";
  const fs::path file = root / "Offered" / "abc" / "File.txt";
  EXPECT_EQ(os::canonical_path(upper(file)).value(), file);
  EXPECT_TRUE(os::is_inside(upper(file), root / "offered"));
  EXPECT_FALSE(os::is_inside(upper(file), root / "offered2"));
  EXPECT_EQ(os::canonical_temp_dir(), os::canonical_path(upper(*os::canonical_temp_dir())).value());
}

}  // namespace
}  // namespace pavrel::paths_letter_case_test
