#pragma once
// An App for the rows with real sockets: the host harness's account (so
// that its TestViewers are admitted), the scripted platform as the backend,
// a recorded advertisement, the recording shell and the power double, and
// a log in a temporary folder that the rows read back line by line.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/startup.hpp"
#include "pavrel/app/worker.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/testing/app/fake_shell.hpp"
#include "pavrel/testing/app/locked_power.hpp"
#include "pavrel/testing/app/null_parts.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::testing {

struct AdvertRecord {
  std::string name;
  std::uint16_t port = 0;
  std::string tag;
  std::string key;
  std::string machine_id;
  // Where the system's later refusal of this advertisement goes.
  std::function<void(const std::string&)> refused_later;
};

class RecordedAdvert final : public Advertised {
 public:
  explicit RecordedAdvert(std::shared_ptr<std::atomic<int>> withdrawn) : withdrawn_(std::move(withdrawn)) {}
  void withdraw() override { ++*withdrawn_; }

 private:
  std::shared_ptr<std::atomic<int>> withdrawn_;
};

// free_sharing_port(), or a failure of the test when no run was free.
inline std::uint16_t free_port() {
  if (auto first = free_sharing_port()) return *first;
  ADD_FAILURE() << "no free run of eleven ports";
  return 0;
}

class AppFixture : public ::testing::Test {
 protected:
  std::shared_ptr<App> make_app(std::shared_ptr<AccountHandle> account, Settings settings,
                                std::shared_ptr<AccountFlow> flow = nullptr) {
    PeerOptions peer = PeerOptions::create();
    peer.name = "Desk";
    peer.id = "machine-1";
    auto status = std::make_shared<SharedHostStatus>("status");
    status->with([&](HostStatus& s) { s.state = first_host_state(account != nullptr); });
    auto cell = std::make_shared<ShellCell>();
    cell->fill(shell_);
    app_ = std::make_shared<App>(AppInit{
        .data_folder = temp_.path(),
        .name = "Desk",
        .peer_options = peer,
        .host_status = status,
        .log = Log::open(temp_.path() / kLogName, log_clock_),
        .flow = std::move(flow),
        .account_handle = std::move(account),
        .settings = settings,
        .machine_id = "machine-1",
        .shell = cell,
        .sharing = sharing_parts(),
        .clock = clock_,
        .registry = registry_,
        .program_path = [] { return std::expected<std::filesystem::path, std::string>("C:/Pavrel/pavrel.exe"); },
        .viewing_parts = viewing_parts_,
        .share = start_sharing,
        .work = run_worker,
    });
    return app_;
  }

  SharingParts sharing_parts() {
    return SharingParts{
        .make_backend = [this](const std::string& name, const std::string& id) -> std::shared_ptr<PlatformBackend> {
          ++backends_built_;
          backend_args_ = name + " " + id;
          if (backend_gate_) backend_gate_();
          return platform_;
        },
        .advertise = [this](std::string_view name, std::uint16_t port, std::string_view tag, std::string_view key,
                            std::string_view id, std::function<void(const std::string&)> refused_later)
            -> std::expected<std::unique_ptr<Advertised>, std::string> {
          adverts_.push_back({std::string(name), port, std::string(tag), std::string(key), std::string(id),
                              std::move(refused_later)});
          if (advert_failure_) return std::unexpected(*advert_failure_);
          return std::make_unique<RecordedAdvert>(withdrawn_);
        },
        .reachable_addresses =
            [this] {
              ++addresses_gathered_;
              return std::vector<std::string>{"192.0.2.7"};
            },
        .power = &power_,
        .first_port = first_port_,
        .relay_options = relay_options_,
    };
  }

  // The log's messages, without their times.
  std::vector<std::string> log_lines() const {
    std::ifstream in(temp_.path() / kLogName, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }

  HostState state() const { return app_->host_status->with([](HostStatus& s) { return s.state; }); }
  HostStatus status() const { return app_->host_status->with([](HostStatus& s) { return s; }); }

  static std::shared_ptr<AccountHandle> harness_account() {
    return pavrel::testing::handle_for(pavrel::testing::identity(pavrel::testing::kHostComputer),
                                       pavrel::testing::harness_log());
  }

  void TearDown() override {
    if (app_) app_->close();
  }

  pavrel::testing::TempFolder temp_;
  std::shared_ptr<ManualClock> log_clock_ = std::make_shared<ManualClock>(1'800'000'000);
  std::shared_ptr<const Clock> clock_ = system_clock();
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::shared_ptr<pavrel::testing::ScriptedPlatform> platform_ =
      std::make_shared<pavrel::testing::ScriptedPlatform>(system_clock(), "Desk", "machine-1");
  LockedPower power_;
  std::uint16_t first_port_ = free_port();
  RelayClientTestOptions relay_options_;
  std::optional<std::string> advert_failure_;
  std::vector<AdvertRecord> adverts_;
  std::shared_ptr<std::atomic<int>> withdrawn_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> backends_built_{0};
  std::string backend_args_;
  std::function<void()> backend_gate_;
  std::atomic<int> addresses_gathered_{0};
  // Nothing seen on the network, no portals: rows that view give their own.
  ViewingParts viewing_parts_ = null_viewing_parts();
  std::shared_ptr<RecordingRegistry> registry_ = std::make_shared<RecordingRegistry>();
  std::shared_ptr<App> app_;
};

}  // namespace pavrel::app::testing
