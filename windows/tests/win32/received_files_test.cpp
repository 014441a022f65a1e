#include "pavrel/windows/files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::win::received_files_test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Redirects the user's Downloads folder for one test and puts the previous
// value back afterwards. No test writes into the real Downloads: under Wine
// it is the tester's own home folder.
class RedirectedDownloads {
 public:
  explicit RedirectedDownloads(const fs::path& folder) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      previous_.assign(size / sizeof(wchar_t) + 1, L'\0');
      RegQueryValueExW(key_, kValue, nullptr, &type, reinterpret_cast<BYTE*>(previous_.data()), &size);
      previous_type_ = type;
      had_ = true;
    }
    const std::wstring text = folder.wstring();
    RegSetValueExW(key_, kValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  ~RedirectedDownloads() {
    if (had_) {
      RegSetValueExW(key_, kValue, 0, previous_type_, reinterpret_cast<const BYTE*>(previous_.c_str()),
                     static_cast<DWORD>((wcslen(previous_.c_str()) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, kValue);
    }
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr const wchar_t* kValue = L"{374DE290-123F-4565-9164-39C4925E467B}";
  HKEY key_ = nullptr;
  std::wstring previous_;
  DWORD previous_type_ = REG_EXPAND_SZ;
  bool had_ = false;
};

TEST(DownloadsFolder, TheUsersOrWhereItWasRedirected) {
  const auto usual = downloads_folder();
  ASSERT_TRUE(usual.has_value());
  EXPECT_TRUE(usual->is_absolute());
  pavrel::testing::TempFolder temp;
  const fs::path elsewhere = temp.path() / "Elsewhere" / "Downloads";
  {
    RedirectedDownloads redirected(elsewhere);
    EXPECT_EQ(downloads_folder(), elsewhere) << "given even though it does not exist";
    EXPECT_FALSE(fs::exists(elsewhere));
  }
  EXPECT_EQ(downloads_folder(), usual) << "put back";
}

TEST(MarkFromInternet, WritesExactlyTheMark) {
  pavrel::testing::TempFolder temp;
  const fs::path file = temp.path() / "received.bin";
  std::ofstream(file, std::ios::binary) << "contents";
  // A stream left longer by someone else is cut to the mark.
  std::ofstream(fs::path(file.wstring() + L":Zone.Identifier"), std::ios::binary) << std::string(100, 'x');
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN);  // as a received file is while marked
  ASSERT_TRUE(mark_from_internet(file));
  ASSERT_TRUE(mark_from_internet(file)) << "marking again";
  // Wine keeps the stream as a sibling file of that literal name, so this
  // proves the bytes, not that Windows' stream holds them.
  EXPECT_EQ(read_text(fs::path(file.wstring() + L":Zone.Identifier")), kDownloadedMark);
  EXPECT_EQ(read_text(file), "contents");
}

TEST(MarkFromInternet, FailsWithTheSystemsError) {
  pavrel::testing::TempFolder temp;
  const auto marked = mark_from_internet(temp.path() / "missing folder" / "file");
  ASSERT_FALSE(marked.has_value());
  EXPECT_TRUE(marked.error().os_code.has_value());
  EXPECT_FALSE(marked.error().text.empty());
}

TEST(FreeDiskSpace, OfAFolderOrNone) {
  pavrel::testing::TempFolder temp;
  EXPECT_TRUE(free_disk_space(temp.path()).has_value());
  EXPECT_FALSE(free_disk_space(temp.path() / "missing").has_value());
  std::ofstream(temp.path() / "file") << "x";
  EXPECT_FALSE(free_disk_space(temp.path() / "file").has_value()) << "Windows refuses a file (267)";
}

}  // namespace
}  // namespace pavrel::win::received_files_test
