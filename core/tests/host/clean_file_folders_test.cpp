// The clean-up at the start of a host server: stale folders of pasted and
// offered files go; everything else in the three folders stays.

#include <gtest/gtest.h>

#include <fstream>

#include "pavrel/core/host/host_server.hpp"
#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::clean_file_folders_test {
namespace {

namespace fs = std::filesystem;

TEST(CleanFileFolders, RemovesOnlyStaleFoldersOfPastedAndOfferedFiles) {
  testing::TempFolder temp;
  const FileFolders folders{temp.path() / "Downloads", temp.path() / "Pasted", temp.path() / "Offered"};
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  const std::string stale = "0123456789abcdef0123456789abcdef";
  const std::string fresh = "fedcba9876543210fedcba9876543210";
  for (const fs::path& folder : {folders.downloads, folders.pasted, folders.offered}) {
    fs::create_directories(folder / stale);
    std::ofstream(folder / stale / "file.txt") << "x";
    fs::create_directories(folder / fresh);
    std::ofstream(folder / "loose.txt") << "x";
    for (const fs::path& path : {folder / stale, folder / "loose.txt"}) {
      const auto set = testing::set_last_write_time(path, old);
      ASSERT_TRUE(set) << path << ": " << set.error().message();
    }
  }
  clean_file_folders(folders, std::chrono::system_clock::now());
  EXPECT_FALSE(fs::exists(folders.pasted / stale));
  EXPECT_FALSE(fs::exists(folders.offered / stale));
  EXPECT_TRUE(fs::exists(folders.downloads / stale)) << "the downloads folder's own folders are the user's";
  for (const fs::path& folder : {folders.downloads, folders.pasted, folders.offered}) {
    EXPECT_TRUE(fs::exists(folder / fresh));
    EXPECT_TRUE(fs::exists(folder / "loose.txt"));
  }
}

TEST(CleanFileFolders, MissingFoldersAreNoFailure) {
  testing::TempFolder temp;
  clean_file_folders({temp.path() / "a", temp.path() / "b", temp.path() / "c"}, std::chrono::system_clock::now());
  EXPECT_FALSE(fs::exists(temp.path() / "a"));
}

}  // namespace
}  // namespace pavrel::clean_file_folders_test
