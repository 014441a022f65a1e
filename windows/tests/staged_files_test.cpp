#include "pavrel/windows/staged_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "pavrel/core/os/paths.hpp"
#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::win::staged_files_test {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count_entries(const fs::path& folder) {
  std::error_code error;
  std::size_t n = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++n;
  return n;
}

// A pretend temporary folder, a data folder's "Offered" and the user's
// documents, all in one real folder.
class Staging : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::canonical_path(folder_.path()).value();
    temp_ = root_ / "Temp";
    offered_ = root_ / "data" / "Offered";
    documents_ = root_ / "Documents";
    fs::create_directories(temp_ / "sub");
    fs::create_directories(documents_);
    write_text(temp_ / "picture.png", "temporary");
    write_text(temp_ / "sub" / "picture.png", "second of that name");
    write_text(documents_ / "report.txt", "mine");
  }
  std::vector<fs::path> stage(const std::vector<fs::path>& paths) { return stage_offered_files(paths, temp_, offered_); }

  pavrel::testing::TempFolder folder_;
  fs::path root_, temp_, offered_, documents_;
};

TEST_F(Staging, LinksTemporaryFilesAndKeepsTheRest) {
  const fs::path temporary = temp_ / "picture.png";
  const fs::path own = documents_ / "report.txt";
  const auto staged = stage({own, temporary});
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_EQ(staged[0], own) << "a file outside the temporary folder is offered at its own path";
  ASSERT_NE(staged[1], temporary);
  EXPECT_EQ(staged[1].filename(), "picture.png");
  EXPECT_EQ(staged[1].parent_path().parent_path(), offered_) << "in a fresh folder under Offered";
  EXPECT_EQ(staged[1].parent_path().filename().string().size(), 32u);
  std::ofstream(temporary, std::ios::binary | std::ios::app) << " and more";
  EXPECT_EQ(read_text(staged[1]), "temporary and more") << "a hard link, not a copy";
  fs::remove(temporary);
  EXPECT_EQ(read_text(staged[1]), "temporary and more") << "the offer outlives the temporary file";
}

TEST_F(Staging, ASecondFileOfOneNameStaysWhereItIs) {
  const auto staged = stage({temp_ / "picture.png", temp_ / "sub" / "picture.png"});
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_NE(staged[0], temp_ / "picture.png");
  EXPECT_EQ(staged[1], temp_ / "sub" / "picture.png");
  EXPECT_EQ(read_text(staged[0]), "temporary");
}

TEST_F(Staging, LeavesEverythingWhenNothingCanOrNeedBeStaged) {
  const auto linked = pavrel::testing::make_file_link(temp_ / "picture.png", temp_ / "link.png");
  struct Case {
    const char* what;
    std::vector<fs::path> paths;
    std::optional<fs::path> temp;
  } const cases[] = {
      {"no temporary file", {documents_ / "report.txt"}, temp_},
      {"a folder in the temporary folder", {temp_ / "sub"}, temp_},
      {"a missing file", {temp_ / "gone.png"}, temp_},
      {"a path without a name", {temp_ / "sub" / ""}, temp_},
      {"a link in the temporary folder", {linked ? temp_ / "link.png" : temp_ / "sub"}, temp_},
      {"no canonical temporary folder", {temp_ / "picture.png", documents_ / "report.txt"}, std::nullopt},
      {"nothing offered", {}, temp_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stage_offered_files(c.paths, c.temp, offered_), c.paths);
    EXPECT_FALSE(fs::exists(offered_)) << "nothing is created";
  }
  if (!linked) GTEST_SKIP() << "this system made no link to a file, so its case was left out: "
                            << linked.error().message();
}

TEST_F(Staging, AnOfferedFolderThatCannotBeMadeLeavesThePaths) {
  fs::create_directories(offered_.parent_path());
  write_text(offered_, "a file where the folder should be");
  const std::vector<fs::path> paths{temp_ / "picture.png"};
  EXPECT_EQ(stage(paths), paths);
}

TEST_F(Staging, RemovesOnlyWhatLiesInOffered) {
  const auto staged = stage({temp_ / "picture.png", documents_ / "report.txt"});
  ASSERT_NE(staged[0], temp_ / "picture.png");
  const fs::path staging_folder = staged[0].parent_path();
  fs::create_directories(root_ / "data" / "Offered2");
  write_text(root_ / "data" / "Offered2" / "x", "beside");
  write_text(offered_ / "loose.txt", "directly in Offered");

  std::vector<fs::path> to_remove = staged;
  to_remove.push_back(offered_ / ".." / ".." / "Documents" / "report.txt");  // textually under Offered
  to_remove.push_back(root_ / "data" / "Offered2" / "x");
  to_remove.push_back(offered_ / "missing");
  to_remove.push_back(offered_);
  const auto linked = pavrel::testing::make_file_link(documents_ / "report.txt", offered_ / "out.txt");
  if (linked) to_remove.push_back(offered_ / "out.txt");  // a link that leads out
  remove_staged_files(to_remove, offered_);

  EXPECT_FALSE(fs::exists(staged[0]));
  EXPECT_FALSE(fs::exists(staging_folder)) << "the emptied staging folder goes too";
  EXPECT_EQ(read_text(temp_ / "picture.png"), "temporary") << "the original stays";
  EXPECT_EQ(read_text(documents_ / "report.txt"), "mine");
  EXPECT_EQ(read_text(root_ / "data" / "Offered2" / "x"), "beside");
  EXPECT_TRUE(fs::exists(offered_ / "loose.txt"));
  EXPECT_TRUE(fs::is_directory(offered_));
  if (!linked) GTEST_SKIP() << "this system made no link to a file, so a link that leads out was left out: "
                            << linked.error().message();
}

TEST_F(Staging, AStagingFolderWithOtherFilesStays) {
  const auto staged = stage({temp_ / "picture.png"});
  const fs::path staging_folder = staged[0].parent_path();
  write_text(staging_folder / "other", "still on offer");
  remove_staged_files(staged, offered_);
  EXPECT_FALSE(fs::exists(staged[0]));
  EXPECT_EQ(count_entries(staging_folder), 1u);
}

}  // namespace
}  // namespace pavrel::win::staged_files_test
