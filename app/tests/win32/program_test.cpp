// pavrel.exe itself, in processes of its own with a temporary LOCALAPPDATA:
// a second start hands over to the first, ends with 0 and writes nothing, so
// the log holds one "Pavrel started" across the two starts; and a program
// signed in (through the test's account service, PAVREL_SERVICE_URL) whose
// settings file turns sharing off listens nowhere. The program writes the
// user's Run value at start (the prefix is the test run's own): it is put
// back afterwards, since Wine's start-up runs the user's Run values.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "pavrel/app/app_parts.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/core/os/process.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/process.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/win32/run_value.hpp"
#include "pavrel/windows/dpapi_secret_store.hpp"

namespace pavrel::app::program_test {
namespace {

using pavrel::testing::ChildProcess;
using pavrel::testing::run_value;
using pavrel::testing::set_run_value;

// Starting Wine processes takes seconds; a working run is far inside this.
constexpr std::chrono::seconds kProcessPatience{60};

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The children inherit it: their data folder is inside the test's.
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.path().wstring().c_str()));
  }
  void TearDown() override {
    set_run_value(saved_run_);
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    SetEnvironmentVariableW(L"PAVREL_SERVICE_URL", nullptr);
  }

  pavrel::testing::TempFolder folder_;
  const std::optional<std::wstring> saved_run_ = run_value();
  const std::string exe_ = os::program_folder() + "pavrel.exe";
  const std::filesystem::path data_ = folder_.path() / "Pavrel";
  const std::filesystem::path log_ = data_ / "pavrel.log";
};

TEST_F(ProgramTest, ASecondStartHandsOverEndsWithZeroAndWritesNothing) {
  auto first = ChildProcess::spawn(exe_, {"--background"});
  ASSERT_TRUE(first.has_value());
  // An outside process: poll its log, bounded.
  const auto give_up = std::chrono::steady_clock::now() + kProcessPatience;
  while (count_of(pavrel::testing::read_file_text(log_), "Pavrel started") == 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(count_of(pavrel::testing::read_file_text(log_), "Pavrel started"), 1u);

  auto second = ChildProcess::spawn(exe_, {});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->wait_until(std::chrono::steady_clock::now() + kProcessPatience), 0);
  EXPECT_EQ(count_of(pavrel::testing::read_file_text(log_), "Pavrel started"), 1u);
  EXPECT_FALSE(first->wait_until(std::chrono::steady_clock::now()).has_value());
  first->kill();
}

TEST_F(ProgramTest, SignedInWithSharingOffInItsSettingsTheProgramListensNowhere) {
  pavrel::testing::FakeAccountService service({.plain_http = true});
  const std::string url = service.base_url();
  ASSERT_TRUE(SetEnvironmentVariableW(L"PAVREL_SERVICE_URL", std::wstring(url.begin(), url.end()).c_str()));
  // A stored account, signed in as a user would, with the code read from
  // the service.
  {
    auto flow = AccountFlow::create(AccountServiceClient::create(url),
                                    std::make_shared<win::DpapiSecretStore>(data_), "Desk", "windows", system_clock());
    ASSERT_TRUE(flow.has_value());
    ASSERT_TRUE((*flow)->send_code("desk@example.test", false));
    ASSERT_TRUE((*flow)->enter_code(service.code_for("desk@example.test").value_or("")));
    ASSERT_TRUE((*flow)->stage().is<AccountStage::OnAccount>());
  }
  std::ofstream(data_ / "settings.json", std::ios::binary) << R"({"sharing":false})";

  // Only the program's own requests count: the sign-in above asked for
  // the account's updates too.
  service.clear_requests();
  auto program = ChildProcess::spawn(exe_, {"--background"});
  ASSERT_TRUE(program.has_value());
  // Sharing's first start is applied before the worker's second pass: the
  // start wakes the worker once it is done, and a wake during a pass ends
  // the wait after it. Each pass begins by asking for the account's
  // updates, which the service records and tells of as each arrives.
  EXPECT_TRUE(service.wait_for_requests("/api/v1/updates", 2,
                                        std::chrono::duration_cast<std::chrono::milliseconds>(kProcessPatience)));
  for (std::uint16_t port = kFirstSharingPort; port <= kFirstSharingPort + 10; ++port) {
    auto listeners = bind_host_listener(port);
    EXPECT_TRUE(listeners && listeners->port() == port) << port;
  }
  const std::string log = pavrel::testing::read_file_text(log_);
  EXPECT_EQ(count_of(log, "Pavrel started"), 1u);
  EXPECT_EQ(log.find("Sharing"), std::string::npos) << log;
  program->kill();
}

}  // namespace
}  // namespace pavrel::app::program_test
