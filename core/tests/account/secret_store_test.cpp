#include "pavrel/core/account/secret_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::secret_store_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct StoreKind {
  const char* name;
  std::function<std::shared_ptr<SecretStore>(const fs::path& folder)> make;
};

const StoreKind kStores[] = {
    {"memory", [](const fs::path&) { return std::make_shared<MemorySecretStore>(); }},
    {"file", [](const fs::path& folder) { return std::make_shared<FileSecretStore>(folder / "store"); }},
};

TEST(SecretStore, KeepsWhatCallersRelyOn) {
  for (const StoreKind& kind : kStores) {
    SCOPED_TRACE(kind.name);
    testing::TempFolder temp;
    const auto store = kind.make(temp.path());

    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>()) << "nothing stored";
    EXPECT_TRUE(store->remove("device-key")) << "removing what is not stored";

    const Bytes seed(32, 0xab);
    ASSERT_TRUE(store->store("device-key", seed));
    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>(seed));

    const Bytes shorter{1, 2, 3};
    ASSERT_TRUE(store->store("device-key", shorter));
    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>(shorter)) << "replaced as a whole";

    ASSERT_TRUE(store->store("service-session", Bytes{}));
    EXPECT_EQ(store->load("service-session").value(), std::optional<Bytes>(Bytes{})) << "an empty value is a value";

    ASSERT_TRUE(store->remove("device-key"));
    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>());
    EXPECT_EQ(store->load("service-session").value(), std::optional<Bytes>(Bytes{})) << "other keys stay";
  }
}

// Who may read the file is checked where the file system keeps it
// (posix/secret_store_permissions_test.cpp).
TEST(FileSecretStore, OneFilePerKey) {
  testing::TempFolder temp;
  FileSecretStore store(temp.path());
  ASSERT_TRUE(store.store("service-head", Bytes(32, 7)));
  const fs::path file = store.path_of("service-head");
  EXPECT_EQ(file.parent_path(), temp.path());
  EXPECT_EQ(fs::file_size(file), 32u);
  EXPECT_FALSE(fs::exists(fs::path(file) += ".partial"));
}

TEST(FileSecretStore, RefusesKeysThatAreNotPlainNames) {
  testing::TempFolder temp;
  FileSecretStore store(temp.path() / "store");
  for (const char* key : {"", "../escape", "a/b", "Device-Key", "with space", "dot.dot"}) {
    EXPECT_FALSE(store.store(key, Bytes{1}).has_value()) << key;
    EXPECT_FALSE(store.load(key).has_value()) << key;
    EXPECT_FALSE(store.remove(key).has_value()) << key;
  }
  EXPECT_FALSE(fs::exists(temp.path() / "escape.secret"));
}

TEST(FileSecretStore, ReportsAFolderThatCannotBeMade) {
  testing::TempFolder temp;
  {
    std::ofstream(temp.path() / "plain-file") << "x";
  }
  FileSecretStore store(temp.path() / "plain-file" / "store");
  const auto stored = store.store("device-key", Bytes(32, 1));
  ASSERT_FALSE(stored.has_value());
  EXPECT_FALSE(stored.error().text.empty());
}

}  // namespace
}  // namespace pavrel::secret_store_test
