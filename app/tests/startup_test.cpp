// Start-up: its decisions as tables, and prepare_app over a data folder of
// its own (rotation, an unopenable log, the device key, the Run repair, the
// machine id).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/app/startup.hpp"
#include "pavrel/testing/memory_account_service.hpp"
#include "pavrel/testing/failing_secret_store.hpp"
#include "pavrel/testing/app/fake_shell.hpp"
#include "pavrel/testing/app/null_parts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::startup_test {
namespace {

TEST(StartupTest, BackgroundCountsOnlyForTheExactArgumentAnywhere) {
  struct Row {
    std::vector<std::string> arguments;
    bool background;
  };
  const std::vector<Row> rows = {
      {{"pavrel.exe"}, false},
      {{"pavrel.exe", "--background"}, true},
      {{"pavrel.exe", "x", "--background", "--background"}, true},
      {{"--background"}, true},
      {{"pavrel.exe", "--Background"}, false},
      {{"pavrel.exe", "--background=1"}, false},
      {{"pavrel.exe", "--background "}, false},
      {{"pavrel.exe", "-background"}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(started_in_background(row.arguments), row.background);
}

TEST(StartupTest, TheDecisionsOfTheStart) {
  EXPECT_FALSE(log_needs_rotation(std::nullopt));
  EXPECT_FALSE(log_needs_rotation(0));
  EXPECT_FALSE(log_needs_rotation(1'000'000));
  EXPECT_TRUE(log_needs_rotation(1'000'001));
  EXPECT_EQ(first_host_state(true), HostState(HostState::Off{}));
  EXPECT_EQ(first_host_state(false), HostState(HostState::SignedOut{}));
  EXPECT_TRUE(needs_run_repair(true, false));
  EXPECT_FALSE(needs_run_repair(true, true));
  EXPECT_FALSE(needs_run_repair(false, false));
  EXPECT_FALSE(opens_settings_at_start(true, true));
  EXPECT_TRUE(opens_settings_at_start(true, false));
  EXPECT_TRUE(opens_settings_at_start(false, true));
  EXPECT_TRUE(opens_settings_at_start(false, false));
}

class RecordingRegistry final : public StartupRegistry {
 public:
  bool exists = false;
  std::vector<std::filesystem::path> enabled;
  bool run_value_exists() override { return exists; }
  bool start_at_sign_in_enabled() override { return exists; }
  std::expected<void, std::string> disable() override { return {}; }
  std::expected<void, std::string> enable(const std::filesystem::path& executable) override {
    enabled.push_back(executable);
    return std::unexpected(std::string("Access is denied."));
  }
};

class PrepareAppTest : public ::testing::Test {
 protected:
  StartParts parts() {
    return StartParts{
        .data_dir = [this] { return folder_; },
        .computer_name = [] { return std::string("Desk"); },
        .secret_store = [this](const std::filesystem::path&) -> std::shared_ptr<SecretStore> { return store_; },
        .account_service = []() -> std::shared_ptr<AccountService> { return std::make_shared<MemoryAccountService>(); },
        .load_settings = [this](const std::filesystem::path&) { return settings_; },
        .registry = std::shared_ptr<StartupRegistry>(registry_),
        .program_path = [] { return std::expected<std::filesystem::path, std::string>("C:/Pavrel/pavrel.exe"); },
        .viewing = testing::null_viewing_parts(),
        .clock = clock_,
    };
  }
  std::string log_text() const { return pavrel::testing::read_file_text(folder_ / kLogName); }

  pavrel::testing::TempFolder temp_;
  std::filesystem::path folder_ = temp_.path() / "AppData" / "Pavrel";
  std::shared_ptr<pavrel::testing::FailingSecretStore> store_ =
      std::make_shared<pavrel::testing::FailingSecretStore>();
  std::shared_ptr<RecordingRegistry> registry_ = std::make_shared<RecordingRegistry>();
  Settings settings_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'800'000'000);
};

TEST_F(PrepareAppTest, WithNoDataFolderTheFolderIsMadeAndTheLogStarts) {
  auto prepared = prepare_app({"pavrel.exe"}, parts(), testing::null_sharing_parts());
  EXPECT_EQ(log_text(), "1800000000 Pavrel started\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / kOldLogName));
  ASSERT_NE(prepared.app->flow, nullptr);
  EXPECT_FALSE(prepared.signed_in_at_start);
  EXPECT_FALSE(prepared.background);
  EXPECT_EQ(prepared.app->host_status->with([](HostStatus& s) { return s.state; }),
            HostState(HostState::SignedOut{}));
  EXPECT_EQ(prepared.app->name, "Desk");
  EXPECT_EQ(prepared.app->peer_options.name, "Desk");
  EXPECT_EQ(prepared.app->peer_options.id, pavrel::testing::read_file_text(folder_ / "machine-id").substr(0, 36));
  EXPECT_FALSE(prepared.app->viewing.lock()->has_value());
}

TEST_F(PrepareAppTest, ALogOverAMillionBytesIsMovedAsideReplacingTheOldOne) {
  struct Row {
    std::size_t size;
    bool rotated;
  };
  for (const Row row : {Row{1'000'000, false}, Row{1'000'001, true}}) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / kLogName, std::ios::binary | std::ios::trunc) << std::string(row.size, 'x');
    std::ofstream(folder_ / kOldLogName, std::ios::binary | std::ios::trunc) << "older";
    prepare_app({}, parts(), testing::null_sharing_parts());
    const std::string log = log_text();
    const std::string old = pavrel::testing::read_file_text(folder_ / kOldLogName);
    if (row.rotated) {
      EXPECT_EQ(log, "1800000000 Pavrel started\n");
      EXPECT_EQ(old.size(), row.size);
    } else {
      EXPECT_EQ(log.size(), row.size + std::string("1800000000 Pavrel started\n").size());
      EXPECT_EQ(old, "older");
    }
  }
}

TEST_F(PrepareAppTest, AnUnopenableLogLosesItsLinesAndTheStartGoesOn) {
  std::filesystem::create_directories(folder_ / kLogName);
  store_->fail(pavrel::testing::FailingSecretStore::Op::load, "device-key", "The disk is on fire.", -1);
  auto prepared = prepare_app({}, parts(), testing::null_sharing_parts());
  EXPECT_FALSE(prepared.app->log->is_open());
  EXPECT_EQ(prepared.app->flow, nullptr);
}

TEST_F(PrepareAppTest, AnUnreadableDeviceKeyIsLoggedAndTheAppRunsSignedOutWithoutAFlow) {
  store_->fail(pavrel::testing::FailingSecretStore::Op::load, "device-key", "The disk is on fire.", -1);
  auto prepared = prepare_app({"pavrel.exe", "--background"}, parts(), testing::null_sharing_parts());
  EXPECT_EQ(prepared.app->flow, nullptr);
  EXPECT_EQ(log_text(),
            "1800000000 Pavrel started\n"
            "1800000000 Pavrel can't read this computer's key, so it's signed out: The disk is on fire.\n");
  EXPECT_TRUE(prepared.background);
  // Background but signed out: the Settings window opens; no worker runs.
  auto shell = std::make_shared<testing::FakeShell>();
  ASSERT_TRUE(setup_app(prepared, shell));
  EXPECT_EQ(shell->windows(), std::vector<std::string>{"settings"});
  prepared.app->close();
  EXPECT_EQ(shell->tray_made_with(), HostState(HostState::SignedOut{}));
}

TEST_F(PrepareAppTest, ObsoleteFilesGoAndTheRunValueIsRepairedOnlyWhenAskedAndMissing) {
  struct Row {
    bool start_at_sign_in;
    bool exists;
    std::size_t writes;
  };
  for (const Row row : {Row{true, false, 1}, Row{true, true, 0}, Row{false, false, 0}}) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "pairing-code") << "1";
    std::ofstream(folder_ / "pairing-code.dpapi") << "1";
    registry_->exists = row.exists;
    registry_->enabled.clear();
    settings_.start_at_sign_in = row.start_at_sign_in;
    auto prepared = prepare_app({}, parts(), testing::null_sharing_parts());
    EXPECT_EQ(registry_->enabled.size(), row.writes);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pairing-code"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pairing-code.dpapi"));
    EXPECT_EQ(*prepared.app->settings.lock(), settings_);
  }
}

TEST_F(PrepareAppTest, AnUnreadableMachineIdIsTheEmptyText) {
  std::filesystem::create_directories(folder_ / "machine-id" / "inside");
  auto prepared = prepare_app({}, parts(), testing::null_sharing_parts());
  EXPECT_EQ(prepared.app->peer_options.id, "");
  EXPECT_EQ(prepared.app->host.lock()->machine_id, "");
}

TEST_F(PrepareAppTest, AFailedTrayEndsTheSetupBeforeAnythingStarts) {
  auto prepared = prepare_app({}, parts(), testing::null_sharing_parts());
  auto shell = std::make_shared<testing::FakeShell>();
  shell->fail_tray("no tray");
  const auto result = setup_app(prepared, shell);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no tray");
  EXPECT_TRUE(shell->windows().empty());
  EXPECT_EQ(prepared.shell->get(), nullptr);
  EXPECT_EQ(log_text(), "1800000000 Pavrel started\n");
}

TEST_F(PrepareAppTest, SettingsOpensAtStartUnlessInTheBackgroundWhileSignedIn) {
  struct Row {
    bool background;
    bool signed_in;
    std::size_t windows;
  };
  for (const Row row : {Row{true, true, 0}, Row{true, false, 1}, Row{false, true, 1}, Row{false, false, 1}}) {
    auto prepared = prepare_app({}, parts(), testing::null_sharing_parts());
    prepared.background = row.background;
    prepared.signed_in_at_start = row.signed_in;
    auto shell = std::make_shared<testing::FakeShell>();
    ASSERT_TRUE(setup_app(prepared, shell));
    EXPECT_EQ(shell->windows().size(), row.windows);
    EXPECT_EQ(prepared.shell->get(), shell);
    // The first sharing start runs on the app's own thread: signed out here.
    prepared.app->close();
    ASSERT_FALSE(shell->tray_tooltips().empty());
    EXPECT_EQ(shell->tray_tooltips().back(), "Pavrel: sign in to share and see your computers");
  }
}

TEST_F(PrepareAppTest, ASecondStartOpensSettings) {
  auto prepared = prepare_app({}, parts(), testing::null_sharing_parts());
  auto shell = std::make_shared<testing::FakeShell>();
  prepared.shell->fill(shell);
  on_second_instance(*prepared.app);
  on_second_instance(*prepared.app);
  // The second start brings the open window forward.
  EXPECT_EQ(shell->window_calls(),
            (std::vector<std::string>{"build settings index.html", "focus settings", "focus settings"}));
  prepared.app->close();
}

}  // namespace
}  // namespace pavrel::app::startup_test
