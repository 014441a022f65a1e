// An owner-only write closes the file to everyone else: POSIX permissions,
// which only this build's file systems keep (the Windows program asks for
// no owner-only file).

#include "pavrel/core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "pavrel/core/os/files.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::atomic_file_permissions_test {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(AtomicFilePermissions, OwnerOnlyFilesAreClosedToOthers) {
  testing::TempFolder temp;
  // Even over a file that was readable by others.
  std::ofstream(temp.path() / "secret") << "old";
  fs::permissions(temp.path() / "secret", fs::perms::all);
  ASSERT_TRUE(write_file_atomic(temp.path(), "secret", bytes_of("value"), os::FileAccess::owner_only));
  const fs::perms perms = fs::status(temp.path() / "secret").permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  std::ifstream in(temp.path() / "secret", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "value");
}

}  // namespace
}  // namespace pavrel::atomic_file_permissions_test
