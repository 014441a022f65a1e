#include "pavrel/core/os/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::paths_test {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
    // A link to a file needs a privilege on Windows that a test may not
    // have, a junction none; each kind's cases run where it was made.
    folder_link_ = testing::make_folder_link(root_ / "Documents", root_ / "Offered" / "out");
    file_link_ = testing::make_file_link(root_ / "Offered" / "a" / "file", root_ / "Documents" / "in");
  }
  // Marks the case skipped, with the system's words, when a kind of link
  // whose cases it has was not made (called at its end).
  void skip_without(const std::expected<void, IoError>& link, const char* kind) {
    if (!link) GTEST_SKIP() << "this system made no link to a " << kind << ", so its cases were left out: "
                            << link.error().message();
  }
  testing::TempFolder temp_;
  fs::path root_;
  std::expected<void, IoError> folder_link_;  // Offered/out, to Documents
  std::expected<void, IoError> file_link_;    // Documents/in, to Offered/a/file
};

TEST_F(Tree, IsInsideFollowsTheFileSystem) {
  enum class Needs { nothing, folder_link, file_link };
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
    Needs needs;
  } const cases[] = {
      {"Offered/a/file", "Offered", true, Needs::nothing},
      {"Offered/a", "Offered", true, Needs::nothing},
      {"Offered", "Offered", true, Needs::nothing},
      {"Offered/a/../a/file", "Offered", true, Needs::nothing},
      {"Offered/../Documents/doc", "Offered", false, Needs::nothing},
      {"Offered/a/../../Documents/doc", "Offered", false, Needs::nothing},
      {"Offered2/x", "Offered", false, Needs::nothing},
      {"Offered/missing", "Offered", false, Needs::nothing},
      {"Documents/doc", "Missing", false, Needs::nothing},
      {"Offered/out/doc", "Offered", false, Needs::folder_link},  // a link that leads out
      {"Documents/in", "Offered", true, Needs::file_link},        // a link that leads in
      {"Offered/out/doc", "Documents", true, Needs::folder_link},
  };
  for (const Case& c : cases) {
    if (c.needs == Needs::folder_link && !folder_link_) continue;
    if (c.needs == Needs::file_link && !file_link_) continue;
    EXPECT_EQ(os::is_inside(root_ / c.path, root_ / c.folder), c.inside) << c.path << " in " << c.folder;
  }
  skip_without(folder_link_, "folder");
  skip_without(file_link_, "file");
}

TEST_F(Tree, CanonicalPathResolvesDotsAndLinks) {
  EXPECT_EQ(os::canonical_path(root_ / "Offered" / "a" / ".." / "a" / "file").value(), root_ / "Offered" / "a" / "file");
  EXPECT_FALSE(os::canonical_path(root_ / "Offered" / "missing").has_value());
  if (folder_link_) {
    EXPECT_EQ(os::canonical_path(root_ / "Offered" / "out" / "doc").value(), root_ / "Documents" / "doc");
  }
  if (file_link_) {
    EXPECT_EQ(os::canonical_path(root_ / "Documents" / "in").value(), root_ / "Offered" / "a" / "file");
  }
  skip_without(folder_link_, "folder");
  skip_without(file_link_, "file");
}

TEST_F(Tree, PlainFilesOnly) {
  EXPECT_TRUE(os::is_plain_file(root_ / "Documents" / "doc"));
  EXPECT_FALSE(os::is_plain_file(root_ / "Documents"));
  EXPECT_FALSE(os::is_plain_file(root_ / "Documents" / "missing"));
  if (file_link_) {
    EXPECT_FALSE(os::is_plain_file(root_ / "Documents" / "in"));
  }
  skip_without(file_link_, "file");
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
