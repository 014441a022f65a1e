#include "pavrel/core/os/files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::files_test {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(RemoveTree, DeletesEverythingInsideButNeverFollowsALink) {
  testing::TempFolder temp;
  const fs::path tree = temp.path() / "tree";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(tree / "a" / "b" / "c");
  fs::create_directories(outside);
  write_text(tree / "top.txt", "x");
  write_text(tree / "a" / "b" / "deep.txt", "x");
  write_text(tree / "a" / "read-only.txt", "x");
  fs::permissions(tree / "a" / "read-only.txt", fs::perms::owner_read, fs::perm_options::replace);
  write_text(outside / "keep.txt", "mine");
  const auto linked = testing::make_folder_link(outside, tree / "a" / "link");

  EXPECT_TRUE(os::is_plain_folder(tree));
  EXPECT_TRUE(os::remove_tree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "followed the link";
  if (!linked) GTEST_SKIP() << "this system made no link to a folder, so none was in the tree: "
                            << linked.error().message();
}

TEST(RemoveTree, LeavesALinkToAFolderAlone) {
  testing::TempFolder temp;
  const fs::path target = temp.path() / "target";
  fs::create_directories(target);
  write_text(target / "keep.txt", "mine");
  const auto linked = testing::make_folder_link(target, temp.path() / "link");
  if (!linked) GTEST_SKIP() << "this system made no link to a folder: " << linked.error().message();
  EXPECT_FALSE(os::is_plain_folder(temp.path() / "link"));
  EXPECT_FALSE(os::remove_tree(temp.path() / "link"));
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
}

TEST(RemoveTree, MissingFolderAndPlainFile) {
  testing::TempFolder temp;
  EXPECT_FALSE(os::remove_tree(temp.path() / "missing"));
  write_text(temp.path() / "file", "x");
  EXPECT_FALSE(os::is_plain_folder(temp.path() / "file"));
  EXPECT_FALSE(os::remove_tree(temp.path() / "file"));
  EXPECT_TRUE(fs::exists(temp.path() / "file"));
}

TEST(ReadFile, GivesTheBytesOrTheError) {
  testing::TempFolder temp;
  const std::vector<std::uint8_t> bytes{0, 1, 2, 255};
  ASSERT_TRUE(os::write_file_synced(temp.path() / "f", bytes, os::FileAccess::usual));
  EXPECT_EQ(os::read_file(temp.path() / "f").value(), bytes);
  const auto missing = os::read_file(temp.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().text.empty());
}

TEST(ReadFile, WholeFilesOfEverySize) {
  // Around the sizes where the buffer is exactly full and must grow.
  testing::TempFolder temp;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65'535}, std::size_t{65'536},
                                  std::size_t{65'537}, std::size_t{300'001}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    ASSERT_TRUE(os::write_file_synced(temp.path() / "f", bytes, os::FileAccess::usual));
    EXPECT_EQ(os::read_file(temp.path() / "f").value(), bytes);
  }
}

}  // namespace
}  // namespace pavrel::files_test
