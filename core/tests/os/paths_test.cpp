#include "pavrel/core/os/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::paths_test {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Links need a privilege on Windows that a test may not have.
bool try_link(const fs::path& target, const fs::path& link, bool folder) {
  std::error_code error;
  if (folder) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
  return !error;
}

TEST(StartsWithComponents, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  } const cases[] = {
      {"/a/b/c", "/a/b", true},      {"/a/b", "/a/b", true},     {"/a/b2/c", "/a/b", false},
      {"/a", "/a/b", false},         {"/a/b/c", "/a/b/", true},  {"/x/b/c", "/a/b", false},
      {"/a/b/c", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::starts_with_components(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::canonical_path(temp_.path()).value();
    fs::create_directories(root_ / "Offered" / "a");
    fs::create_directories(root_ / "Offered2");
    fs::create_directories(root_ / "Documents");
    write_text(root_ / "Offered" / "a" / "file", "staged");
    write_text(root_ / "Offered2" / "x", "other");
    write_text(root_ / "Documents" / "doc", "mine");
    links_ = try_link(root_ / "Documents", root_ / "Offered" / "out", true) &&
             try_link(root_ / "Offered" / "a" / "file", root_ / "Documents" / "in", false);
  }
  testing::TempFolder temp_;
  fs::path root_;
  bool links_ = false;
};

TEST_F(Tree, IsInsideFollowsTheFileSystem) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
    bool needs_links;
  } const cases[] = {
      {"Offered/a/file", "Offered", true, false},
      {"Offered/a", "Offered", true, false},
      {"Offered", "Offered", true, false},
      {"Offered/a/../a/file", "Offered", true, false},
      {"Offered/../Documents/doc", "Offered", false, false},
      {"Offered/a/../../Documents/doc", "Offered", false, false},
      {"Offered2/x", "Offered", false, false},
      {"Offered/missing", "Offered", false, false},
      {"Documents/doc", "Missing", false, false},
      {"Offered/out/doc", "Offered", false, true},   // a link that leads out
      {"Documents/in", "Offered", true, true},       // a link that leads in
      {"Offered/out/doc", "Documents", true, true},
  };
  for (const Case& c : cases) {
    if (c.needs_links && !links_) continue;
    EXPECT_EQ(os::is_inside(root_ / c.path, root_ / c.folder), c.inside) << c.path << " in " << c.folder;
  }
  if (!links_) GTEST_SKIP() << "symbolic links cannot be made here (MinGW's std::filesystem under Wine), so their cases were left out";
}

TEST_F(Tree, CanonicalPathResolvesDotsAndLinks) {
  EXPECT_EQ(os::canonical_path(root_ / "Offered" / "a" / ".." / "a" / "file").value(), root_ / "Offered" / "a" / "file");
  EXPECT_FALSE(os::canonical_path(root_ / "Offered" / "missing").has_value());
  if (!links_) GTEST_SKIP() << "symbolic links cannot be made here (MinGW's std::filesystem under Wine)";
  EXPECT_EQ(os::canonical_path(root_ / "Documents" / "in").value(), root_ / "Offered" / "a" / "file");
  EXPECT_EQ(os::canonical_path(root_ / "Offered" / "out" / "doc").value(), root_ / "Documents" / "doc");
}

TEST_F(Tree, PlainFilesOnly) {
  EXPECT_TRUE(os::is_plain_file(root_ / "Documents" / "doc"));
  EXPECT_FALSE(os::is_plain_file(root_ / "Documents"));
  EXPECT_FALSE(os::is_plain_file(root_ / "Documents" / "missing"));
  if (!links_) GTEST_SKIP() << "symbolic links cannot be made here (MinGW's std::filesystem under Wine)";
  EXPECT_FALSE(os::is_plain_file(root_ / "Documents" / "in"));
}

TEST_F(Tree, HardLinksShareTheFileAndNeverReplace) {
  const fs::path link = root_ / "Offered" / "doc";
  ASSERT_TRUE(os::create_hard_link(root_ / "Documents" / "doc", link));
  EXPECT_EQ(read_text(link), "mine");
  // One file under two names: a write through one shows through the other
  // (Wine reports a link count of 1, so the count proves nothing there).
  std::ofstream(link, std::ios::binary | std::ios::app) << " too";
  EXPECT_EQ(read_text(root_ / "Documents" / "doc"), "mine too");
  EXPECT_FALSE(os::create_hard_link(root_ / "Offered2" / "x", link).has_value()) << "a name that is taken";
  EXPECT_EQ(read_text(link), "mine too");
  EXPECT_FALSE(os::create_hard_link(root_ / "Documents" / "missing", root_ / "Offered" / "m").has_value());
  EXPECT_FALSE(fs::exists(root_ / "Offered" / "m"));
}

TEST_F(Tree, FreeSpaceOfAFolderOrNone) {
  const auto space = os::free_space(root_);
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(*space, 0u);
  EXPECT_FALSE(os::free_space(root_ / "missing").has_value());
}

TEST(CanonicalTempDir, IsItsOwnCanonicalForm) {
  const auto temp = os::canonical_temp_dir();
  ASSERT_TRUE(temp.has_value());
  EXPECT_TRUE(temp->is_absolute());
  EXPECT_EQ(os::canonical_path(*temp).value(), *temp);
  EXPECT_TRUE(os::is_inside(*temp, *temp));
}

}  // namespace
}  // namespace pavrel::paths_test
