// The file store's values are closed to everyone but their owner: POSIX
// permissions, which only this build's file systems keep (the Windows
// program keeps its secrets with DPAPI instead).

#include "pavrel/core/account/secret_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::secret_store_permissions_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(FileSecretStorePermissions, NobodyButTheOwnerMayReadAValue) {
  testing::TempFolder temp;
  FileSecretStore store(temp.path());
  ASSERT_TRUE(store.store("service-head", Bytes(32, 7)));
  // Replaced as a whole, the new file is as closed as the first.
  ASSERT_TRUE(store.store("service-head", Bytes(16, 8)));
  const fs::perms perms = fs::status(store.path_of("service-head")).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
}

}  // namespace
}  // namespace pavrel::secret_store_permissions_test
