// The program as pavrel.exe composes it, with the real Windows parts, under
// Wine, in this test's process: a temporary LOCALAPPDATA holding a stored
// account signed in through the test's account service (PAVREL_SERVICE_URL,
// plain HTTP on loopback), a settings file or none, and the user's real Run
// value (the prefix is the test run's own), kept and put back afterwards,
// since Wine's start-up runs the user's Run values. What the start reads
// and repairs, and what the setters change, are read back from the App,
// the log, the file and the registry; and a window that cannot be shown
// without a web view runtime, from the log.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/host_slot.hpp"
#include "pavrel/app/settings_file.hpp"
#include "pavrel/app/settings_switches.hpp"
#include "pavrel/app/startup.hpp"
#include "pavrel/app/status.hpp"
#include "pavrel/app/win32/program.hpp"
#include "pavrel/app/win32/startup_registry.hpp"
#include "pavrel/app/win32/windows_parts.hpp"
#include "pavrel/app/window_openers.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/win32/run_value.hpp"
#include "pavrel/testing/win32/scripted_dns.hpp"
#include "pavrel/windows/dpapi_secret_store.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::app::program_composition_test {
namespace {

using pavrel::testing::run_value;
using pavrel::testing::set_run_value;

std::wstring this_program_run_value() {
  const auto path = running_program_path();
  return L"\"" + (path ? path->wstring() : std::wstring()) + L"\" --background";
}

// Nothing listens on the ports sharing walks through when each of them can
// be taken here.
bool sharing_ports_free() {
  for (std::uint16_t port = kFirstSharingPort; port <= kFirstSharingPort + 10; ++port) {
    auto listeners = bind_host_listener(port);
    if (!listeners || listeners->port() != port) return false;
  }
  return true;
}

class ProgramCompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_run_ = run_value();
    use_folder(temp_.path());
    const std::string url = service_.base_url();
    ASSERT_TRUE(SetEnvironmentVariableW(L"PAVREL_SERVICE_URL", std::wstring(url.begin(), url.end()).c_str()));
  }
  void TearDown() override {
    set_run_value(saved_run_);
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    SetEnvironmentVariableW(L"PAVREL_SERVICE_URL", nullptr);
  }

  // The program's data folder is "Pavrel" in it.
  void use_folder(const std::filesystem::path& local) {
    std::filesystem::create_directories(local);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.wstring().c_str()));
    data_ = local / "Pavrel";
  }

  // A stored account in the data folder, signed in as a user would: the
  // code read from the service.
  void sign_in() {
    auto flow = AccountFlow::create(AccountServiceClient::create(service_.base_url()),
                                    std::make_shared<win::DpapiSecretStore>(data_), "Desk", "windows", system_clock());
    ASSERT_TRUE(flow.has_value());
    const std::string email = "desk" + std::to_string(++accounts_) + "@example.test";
    ASSERT_TRUE((*flow)->send_code(email, false));
    ASSERT_TRUE((*flow)->enter_code(service_.code_for(email).value_or("")));
    ASSERT_TRUE((*flow)->stage().is<AccountStage::OnAccount>());
  }

  void write_settings(const std::string& text) {
    std::filesystem::create_directories(data_);
    std::ofstream(data_ / "settings.json", std::ios::binary) << text;
  }

  // The program, started in the background as at sign-in; `started` runs
  // on the main thread once the setup hook has run, then the program quits.
  // Its threads are joined before this returns.
  int run(const std::function<void(App& app)>& started) {
    std::shared_ptr<App> app;
    const int code = win32::run_program({"pavrel.exe", "--background"}, [&](const std::shared_ptr<App>& running) {
      app = running;
      started(*running);
      quit(*running);
    });
    if (app) app->close();
    return code;
  }

  std::string log_text() const { return pavrel::testing::read_file_text(data_ / kLogName); }

  pavrel::testing::FakeAccountService service_{{.plain_http = true}};
  pavrel::testing::TempFolder temp_;
  std::filesystem::path data_ = temp_.path() / "Pavrel";
  std::optional<std::wstring> saved_run_;
  int accounts_ = 0;
};

TEST_F(ProgramCompositionTest, TheSettingsFileAndTheRunValueDecideTheStart) {
  const std::wstring elsewhere = L"\"C:\\Elsewhere\\pavrel.exe\" --background";
  struct Row {
    const char* what;
    std::optional<std::string> settings;
    std::optional<std::wstring> run_before;
    Settings expected;
    std::optional<std::wstring> run_after;
  };
  Settings off_with_web;
  off_with_web.sharing = false;
  off_with_web.allow_web = true;
  Settings not_at_sign_in;
  not_at_sign_in.start_at_sign_in = false;
  const std::vector<Row> rows = {
      {"sharing off, web on, Run value present", R"({"sharing":false,"allow_web":true})", elsewhere, off_with_web,
       elsewhere},
      {"no file, no Run value", std::nullopt, std::nullopt, Settings{}, this_program_run_value()},
      {"start at sign-in off, no Run value", R"({"start_at_sign_in":false})", std::nullopt, not_at_sign_in,
       std::nullopt},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    use_folder(temp_.path() / ("row" + std::to_string(i)));
    sign_in();
    if (row.settings) write_settings(*row.settings);
    set_run_value(row.run_before);
    Settings seen;
    bool ports_free = false;
    EXPECT_EQ(run([&](App& app) {
                seen = *app.settings.lock();
                if (!row.expected.sharing) ports_free = sharing_ports_free();
              }),
              0);
    EXPECT_EQ(seen, row.expected);
    if (!row.expected.sharing) {
      EXPECT_TRUE(ports_free);
      // Every start of sharing was applied by the end: none listened.
      EXPECT_EQ(log_text().find("Sharing"), std::string::npos) << log_text();
    }
    EXPECT_EQ(run_value(), row.run_after);
  }
}

TEST_F(ProgramCompositionTest, TheSwitchesChangeTheRegistryAndKeepTheOtherSavedChoices) {
  sign_in();
  write_settings(R"({"sharing":false,"allow_web":true})");
  set_run_value(std::nullopt);
  std::vector<std::string> problems;
  std::vector<bool> shown;
  std::vector<std::optional<std::wstring>> values;
  EXPECT_EQ(run([&](App& app) {
              for (const bool on : {false, true, false, true}) {
                if (auto set = set_start_at_sign_in(app, on); !set) problems.push_back(set.error());
                shown.push_back(status_snapshot(app).start_at_sign_in);
                values.push_back(run_value());
              }
              set_stay_awake(app, true);
            }),
            0);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true}));
  const std::optional<std::wstring> written = this_program_run_value();
  EXPECT_EQ(values, (std::vector<std::optional<std::wstring>>{std::nullopt, written, std::nullopt, written}));
  Settings saved;
  saved.sharing = false;
  saved.allow_web = true;
  saved.stay_awake = true;
  EXPECT_EQ(load_settings(data_), saved);
}

// The DNS-SD calls are the composition's to hand in: here scripted ones,
// through which the program browses while it views and advertises while it
// shares, and withdraws the advertisement when sharing stops (at the quit).
TEST_F(ProgramCompositionTest, BrowsingAndTheAdvertisementGoThroughTheDnsCallsHandedIn) {
  sign_in();
  write_settings(R"({"start_at_sign_in":false})");
  win::testing::ScriptedDns dns;
  std::shared_ptr<App> app;
  bool advertised = false;
  std::string name;
  std::string tag;
  std::string machine_id;
  const int code = win32::run_composed({"pavrel.exe", "--background"}, win32::windows_start_parts(dns),
                                       win32::windows_sharing_parts(dns), [&](const std::shared_ptr<App>& running) {
                                         app = running;
                                         // Sharing starts on a thread of its own; the bound is only for
                                         // a program that never advertises.
                                         advertised = dns.wait_for_call("register ", std::chrono::seconds(60));
                                         name = running->name;
                                         tag = (*running->account_handle.lock())->account_tag();
                                         machine_id = running->host.lock()->machine_id;
                                         quit(*running);
                                       });
  if (app) app->close();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(advertised) << log_text();

  const auto constructed = dns.constructed();
  ASSERT_TRUE(constructed.has_value());
  EXPECT_EQ(constructed->name, win::utf8_to_utf16(name + "._pavrel._tcp.local"));
  ASSERT_EQ(constructed->properties.size(), 3u);
  EXPECT_EQ(constructed->properties[0], (std::pair<std::u16string, std::u16string>{u"acct", win::utf8_to_utf16(tag)}));
  EXPECT_EQ(constructed->properties[1].first, u"key");
  EXPECT_EQ(constructed->properties[2], (std::pair<std::u16string, std::u16string>{u"id", win::utf8_to_utf16(machine_id)}));
  EXPECT_NE(log_text().find("Sharing " + name + " on port " + std::to_string(constructed->port)), std::string::npos)
      << log_text();

  // Each advertisement withdrawn before the next and after the last; the
  // browse of the viewing cancelled when the quit dropped it.
  const std::vector<std::string> calls = dns.calls();
  int registered = 0;
  bool browsed = false;
  bool cancelled = false;
  for (const std::string& call : calls) {
    if (call.starts_with("register ")) {
      EXPECT_EQ(registered, 0) << "registered while another advertisement stands";
      ++registered;
    } else if (call.starts_with("deregister ")) {
      EXPECT_EQ(registered, 1) << "withdrew what was not advertised";
      --registered;
    } else if (call == "browse _pavrel._tcp.local") {
      browsed = true;
    } else if (call == "cancel browse") {
      cancelled = browsed;
    }
  }
  EXPECT_EQ(registered, 0) << "the advertisement stands after sharing stopped";
  EXPECT_TRUE(browsed);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(dns.faults(), std::vector<std::string>{});
  EXPECT_EQ(dns.outstanding(), 0u);
}

// The folder the web view runtime's updater recorded, per user or for the
// machine (its 32-bit view), read here rather than through the program's
// own reading, which is part of what the row below relies on; empty when
// neither key holds one.
std::wstring recorded_runtime_folder() {
  constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    if (RegGetValueW(root, kKey, L"EBWebView", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, folder, &size) ==
            ERROR_SUCCESS &&
        folder[0] != L'\0') {
      return folder;
    }
  }
  return {};
}

// Wine has no web view runtime: "Settings…" shows nothing, and the log says
// which window and why.
TEST_F(ProgramCompositionTest, AWindowThatCannotBeShownLeavesALineInTheLog) {
  if (const std::wstring folder = recorded_runtime_folder(); !folder.empty()) {
    const std::u16string_view units(reinterpret_cast<const char16_t*>(folder.data()), folder.size());
    GTEST_SKIP() << "a web view runtime is installed here (in " << win::utf16_to_utf8(units) << "), so the window shows";
  }
  sign_in();
  set_run_value(std::nullopt);
  EXPECT_EQ(run([](App& app) { show_settings_window(app); }), 0);
  EXPECT_NE(log_text().find(" Couldn't show the settings window: no web view runtime is installed\n"), std::string::npos)
      << log_text();
}

}  // namespace
}  // namespace pavrel::app::program_composition_test
