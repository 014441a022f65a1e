#include "pavrel/windows/dpapi_secret_store.hpp"

#include <windows.h>
#include <dpapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "pavrel/core/os/files.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"

namespace pavrel::win::dpapi_secret_store_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& path) { return os::read_file(path).value(); }

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// What DPAPI makes of the value with some other entropy.
Bytes protect_with(std::string entropy_text, const Bytes& value) {
  Bytes copy = value;
  DATA_BLOB input{static_cast<DWORD>(copy.size()), copy.data()};
  DATA_BLOB entropy{static_cast<DWORD>(entropy_text.size()), reinterpret_cast<BYTE*>(entropy_text.data())};
  DATA_BLOB output{};
  if (!CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) return {};
  Bytes sealed(output.pbData, output.pbData + output.cbData);
  LocalFree(output.pbData);
  return sealed;
}

struct StoreKind {
  const char* name;
  std::function<std::shared_ptr<SecretStore>(const fs::path& folder)> make;
};

const StoreKind kStores[] = {
    {"memory", [](const fs::path&) { return std::make_shared<MemorySecretStore>(); }},
    {"file", [](const fs::path& folder) { return std::make_shared<FileSecretStore>(folder / "store"); }},
    {"dpapi", [](const fs::path& folder) { return std::make_shared<DpapiSecretStore>(folder / "store"); }},
};

// What the account side relies on, whichever store it is given.
TEST(SecretStoreContract, EveryStoreKeepsIt) {
  for (const StoreKind& kind : kStores) {
    SCOPED_TRACE(kind.name);
    pavrel::testing::TempFolder temp;
    const auto store = kind.make(temp.path());

    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>()) << "nothing stored";
    EXPECT_TRUE(store->remove("device-key")) << "removing what is not stored";

    const Bytes three{1, 2, 3};
    ASSERT_TRUE(store->store("device-key", three));
    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>(three));

    const Bytes seed(32, 0xab);
    ASSERT_TRUE(store->store("device-key", seed));
    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>(seed)) << "replaced as a whole";

    for (const char* key : {"device-log", "service-session", "service-head", "service-under-way"}) {
      ASSERT_TRUE(store->store(key, Bytes{7})) << key;
    }
    ASSERT_TRUE(store->remove("device-key"));
    EXPECT_EQ(store->load("device-key").value(), std::optional<Bytes>());
    EXPECT_EQ(store->load("service-under-way").value(), std::optional<Bytes>(Bytes{7})) << "other keys stay";
  }
}

class Dpapi : public ::testing::Test {
 protected:
  pavrel::testing::TempFolder temp_;
  DpapiSecretStore store_{temp_.path() / "data"};
};

TEST_F(Dpapi, OneProtectedFilePerKey) {
  const Bytes seed(32, 0x5a);
  ASSERT_TRUE(store_.store("device-key", seed));
  const fs::path file = temp_.path() / "data" / "device-key.dpapi";
  EXPECT_EQ(store_.path_of("device-key"), file);
  const Bytes sealed = read_bytes(file);
  EXPECT_GT(sealed.size(), seed.size());
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), seed.begin(), seed.end()), sealed.end()) << "no plaintext";
  EXPECT_FALSE(fs::exists(fs::path(file) += ".partial"));
}

TEST_F(Dpapi, WhatItCannotOpenReadsAsOneSentence) {
  const Bytes seed(32, 0x11);
  ASSERT_TRUE(store_.store("device-key", seed));
  const fs::path file = store_.path_of("device-key");
  const Bytes sealed = read_bytes(file);

  struct Case {
    const char* what;
    Bytes contents;
  };
  Bytes flipped = sealed;
  flipped.back() ^= 0x01;
  Bytes truncated(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(sealed.size() / 2));
  const Case cases[] = {
      {"the last byte flipped", flipped},
      {"another entropy", protect_with("another entropy here!", seed)},
      {"cut in half", truncated},
      {"no bytes at all", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(file, c.contents);
    const auto loaded = store_.load("device-key");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text, "Windows couldn't read it back");
  }
  write_bytes(file, sealed);
  EXPECT_EQ(store_.load("device-key").value(), std::optional<Bytes>(seed)) << "the file itself was fine";
}

// Whether DPAPI protects no bytes at all, asked of it here: the error it
// gave when it refused, ERROR_SUCCESS when it protected them.
DWORD system_protects_nothing() {
  // An empty value has no bytes to point at.
  DATA_BLOB input{0, nullptr};
  DATA_BLOB output{};
  if (!CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
    const DWORD refusal = GetLastError();
    return refusal == ERROR_SUCCESS ? ERROR_GEN_FAILURE : refusal;
  }
  LocalFree(output.pbData);
  return ERROR_SUCCESS;
}

// Windows protects an empty value, and it reads back empty; Wine's DPAPI
// refuses to protect no bytes at all, and the store then refuses with the
// system's reason and writes nothing.
TEST_F(Dpapi, AnEmptyValueAsTheSystemProtectsIt) {
  const DWORD system = system_protects_nothing();
  const auto stored = store_.store("service-session", Bytes{});
  if (system == ERROR_SUCCESS) {
    ASSERT_TRUE(stored.has_value()) << "the system protects no bytes, the store refused: " << stored.error().text;
    EXPECT_EQ(store_.load("service-session").value(), std::optional<Bytes>(Bytes{}));
    return;
  }
  ASSERT_FALSE(stored.has_value()) << "stored what the system refuses to protect";
  EXPECT_EQ(stored.error().text, "Windows couldn't protect it: " + win::testing::format_message(system));
  EXPECT_FALSE(fs::exists(store_.path_of("service-session"))) << "nothing is written";
}

TEST_F(Dpapi, AFolderThatCannotBeWrittenKeepsNothing) {
  std::ofstream(temp_.path() / "blocked") << "a file where the folder should be";
  DpapiSecretStore blocked(temp_.path() / "blocked");
  EXPECT_FALSE(blocked.store("device-key", Bytes{1, 2, 3}).has_value());
}

TEST_F(Dpapi, KeysStayPlainFileNames) {
  for (const char* key : {"", "../escape", "a\\b", "Device-Key", "x.dpapi"}) {
    EXPECT_FALSE(store_.store(key, Bytes{1}).has_value()) << key;
    EXPECT_FALSE(store_.load(key).has_value()) << key;
    EXPECT_FALSE(store_.remove(key).has_value()) << key;
  }
  EXPECT_FALSE(fs::exists(temp_.path() / "escape.dpapi"));
}

}  // namespace
}  // namespace pavrel::win::dpapi_secret_store_test
