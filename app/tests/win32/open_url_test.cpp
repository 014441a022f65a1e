// open_url's command line, through a peer that records its arguments in
// rundll32's place: the address stays one argument, blanks and quotes
// included; a program that cannot start gives "Couldn't open ", the
// address and the reason worded as an I/O error.

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pavrel/app/win32/open_url.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::win32::open_url_test {
namespace {

// Starting a Wine process takes seconds; a working run is far inside this.
constexpr DWORD kPeerPatienceMs = 60'000;

std::filesystem::path beside_test(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

TEST(OpenUrlTest, ThePeerGetsTheHandlerAndTheAddressAsTwoArguments) {
  pavrel::testing::TempFolder folder;
  const auto out = folder.path() / "args.txt";
  const std::wstring event_name = L"pavrel-url-peer-" + std::to_wstring(GetCurrentProcessId());
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, event_name.c_str());
  ASSERT_NE(done, nullptr);
  SetEnvironmentVariableW(L"PAVREL_URL_PEER_OUT", out.wstring().c_str());
  SetEnvironmentVariableW(L"PAVREL_URL_PEER_DONE", event_name.c_str());
  for (const std::string& address : {std::string("https://pavrel.app/privacy"), std::string("https://a.invalid/x y"),
                                    std::string("C:\\a b\\\"q\"\\"), std::string("https://a.invalid/\xc3\xa9")}) {
    ASSERT_TRUE(open_url_with(beside_test(L"url_peer.exe"), address)) << address;
    ASSERT_EQ(WaitForSingleObject(done, kPeerPatienceMs), WAIT_OBJECT_0) << address;
    std::stringstream text;
    text << std::ifstream(out, std::ios::binary).rdbuf();
    EXPECT_EQ(text.str(), "url.dll,FileProtocolHandler\n" + address + "\n");
  }
  CloseHandle(done);
}

TEST(OpenUrlTest, AProgramThatCannotStartIsTheFailureText) {
  const auto result = open_url_with(beside_test(L"no_such_program.exe"), "https://pavrel.app/privacy");
  ASSERT_FALSE(result);
  // Wine's sentence (Windows says "The system cannot find the file
  // specified.").
  EXPECT_EQ(result.error(), "Couldn't open https://pavrel.app/privacy: File not found. (os error 2)");
}

}  // namespace
}  // namespace pavrel::app::win32::open_url_test
