// Start at sign-in in the registry under Wine: each row on keys of its own
// under HKEY_CURRENT_USER, and one row on the real Run key, with a path
// that is no program (Wine's start-up runs the user's Run values) deleted
// afterwards.

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pavrel/app/win32/startup_registry.hpp"

namespace pavrel::app::startup_registry_test {
namespace {

std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Two keys of this test's own, removed with everything in them afterwards.
class StartupRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = u"Software\\PavrelTest\\startup-" + std::u16string(u"") +
            [] {
              std::u16string n;
              for (char c : std::to_string(GetCurrentProcessId())) n += static_cast<char16_t>(c);
              return n;
            }();
    keys_.run = base_ + u"\\Run";
    keys_.approved = base_ + u"\\Approved";
  }
  void TearDown() override {
    const std::wstring base = wide(base_);
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, base.c_str());
  }
  void set(const std::u16string& key, DWORD type, const std::vector<std::uint8_t>& data) {
    const std::wstring path = wide(key);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"Pavrel", type, data.data(),
                              static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  void set_run() { set(keys_.run, REG_SZ, run_value_data(u"C:\\p.exe")); }
  bool has(const std::u16string& key) {
    const std::wstring path = wide(key);
    return RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"Pavrel", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }

  std::u16string base_;
  StartupKeys keys_;
};

TEST_F(StartupRegistryTest, TheMarkUnderStartupApprovedDecidesWhenTheRunValueExists) {
  struct Row {
    const char* what;
    bool run;
    std::optional<std::vector<std::uint8_t>> mark;
    bool enabled;
  };
  const std::vector<Row> rows = {
      {"no run value", false, std::nullopt, false},
      {"run value, no mark", true, std::nullopt, true},
      {"switched off", true, std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"switched on", true, std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"empty mark", true, std::vector<std::uint8_t>{}, true},
      {"too long a mark", true, std::vector<std::uint8_t>(16, 3), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    if (row.run) set_run();
    if (row.mark) set(keys_.approved, REG_BINARY, *row.mark);
    WindowsStartupRegistry registry(keys_);
    EXPECT_EQ(registry.run_value_exists(), row.run);
    EXPECT_EQ(registry.start_at_sign_in_enabled(), row.enabled);
  }
}

TEST_F(StartupRegistryTest, ARunValueOfAnotherTypeDoesNotCount) {
  set(keys_.run, REG_DWORD, {1, 0, 0, 0});
  WindowsStartupRegistry registry(keys_);
  EXPECT_FALSE(registry.run_value_exists());
  EXPECT_FALSE(registry.start_at_sign_in_enabled());
}

TEST_F(StartupRegistryTest, EnablingWritesTheQuotedPathAndRemovesASwitchOff) {
  set(keys_.approved, REG_BINARY, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  WindowsStartupRegistry registry(keys_);
  const std::wstring program = L"C:\\Program Files\\P\u00e4vrel \u6587\\pavrel.exe";
  ASSERT_TRUE(registry.enable(std::filesystem::path(program)));
  const std::wstring run = wide(keys_.run);
  DWORD size = 0;
  DWORD type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, run.c_str(), L"Pavrel", RRF_RT_ANY, &type, nullptr, &size), ERROR_SUCCESS);
  std::wstring stored(size / sizeof(wchar_t), L'\0');
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, run.c_str(), L"Pavrel", RRF_RT_ANY, &type, stored.data(), &size),
            ERROR_SUCCESS);
  const std::wstring expected = L"\"" + program + L"\" --background";
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(stored, expected + L'\0');
  EXPECT_FALSE(has(keys_.approved));
  EXPECT_TRUE(registry.start_at_sign_in_enabled());
}

TEST_F(StartupRegistryTest, DisablingWhatIsMissingSucceedsAndADeniedDeleteLeavesTheMark) {
  WindowsStartupRegistry registry(keys_);
  EXPECT_TRUE(registry.disable());
  EXPECT_TRUE(WindowsStartupRegistry::delete_registry_value(keys_.run));

  set_run();
  set(keys_.approved, REG_BINARY, {3});
  // The Run key refuses changes to its values: the delete is denied.
  HKEY key = nullptr;
  const std::wstring run = wide(keys_.run);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, run.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR deny = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x0002;;;WD)(A;;KA;;;WD)",
                                                                   SDDL_REVISION_1, &deny, nullptr));
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, deny), ERROR_SUCCESS);
  LocalFree(deny);

  // Worded as an I/O error: the system's sentence, its full stop kept, then
  // the code. The sentence is Wine's (Windows says "Access is denied.").
  const auto denied = registry.disable();
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "Access denied. (os error 5)");
  EXPECT_TRUE(has(keys_.run));
  EXPECT_TRUE(has(keys_.approved));
  const auto refused = registry.enable(std::filesystem::path(L"C:\\p.exe"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Access denied. (os error 5)");

  PSECURITY_DESCRIPTOR allow = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &allow,
                                                                   nullptr));
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, allow), ERROR_SUCCESS);
  LocalFree(allow);
  RegCloseKey(key);
  EXPECT_TRUE(registry.disable());
  EXPECT_FALSE(has(keys_.run));
  EXPECT_FALSE(has(keys_.approved));
}

TEST(StartupRegistryRealKeysTest, TheUsersOwnRunValueIsWrittenAndRemoved) {
  WindowsStartupRegistry registry;
  const auto program = std::filesystem::path(L"C:\\pavrel-test\\no program here.exe");
  ASSERT_TRUE(registry.enable(program));
  EXPECT_TRUE(registry.run_value_exists());
  EXPECT_TRUE(registry.start_at_sign_in_enabled());
  EXPECT_TRUE(registry.disable());
  EXPECT_FALSE(registry.run_value_exists());
}

TEST(RunningProgramPathTest, IsThisTestProgramsFullPath) {
  const auto path = running_program_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), std::filesystem::path(L"startup_registry_test.exe"));
}

}  // namespace
}  // namespace pavrel::app::startup_registry_test
