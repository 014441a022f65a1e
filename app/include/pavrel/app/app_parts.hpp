#pragma once
// The seams between the app's decisions and the system it runs on: what
// start-up builds (the protected store, the account service, the clock),
// what sharing builds (the platform backend, the network advertisement, the
// first port, the relay's options), the start-at-sign-in value and the power
// calls. Windows fills them with the real parts; tests with their own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/settings.hpp"
#include "pavrel/app/viewing.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/core/account/secret_store.hpp"
#include "pavrel/core/account/service/account_service.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/relay/relay_client.hpp"
#include "pavrel/windows/power.hpp"

namespace pavrel::app {

inline constexpr std::uint16_t kFirstSharingPort = 47900;

// The program's start at sign-in (the user's Run value).
class StartupRegistry {
 public:
  virtual ~StartupRegistry() = default;
  [[nodiscard]] virtual bool run_value_exists() = 0;
  // The Run value exists and the user has not switched it off elsewhere.
  [[nodiscard]] virtual bool start_at_sign_in_enabled() = 0;
  // Writes the Run value for the executable; the failure's text.
  virtual std::expected<void, std::string> enable(const std::filesystem::path& executable) = 0;
  // Removes the Run value and the user's switch-off mark; a missing value
  // is no failure.
  virtual std::expected<void, std::string> disable() = 0;
};

// The running program's full path, or the system's text for why it cannot
// be had.
using ProgramPath = std::function<std::expected<std::filesystem::path, std::string>()>;

struct StartParts {
  std::function<std::filesystem::path()> data_dir;
  std::function<std::string()> computer_name;
  std::function<std::shared_ptr<SecretStore>(const std::filesystem::path& data_folder)> secret_store;
  std::function<std::shared_ptr<AccountService>()> account_service;
  std::function<Settings(const std::filesystem::path& data_folder)> load_settings;
  std::shared_ptr<StartupRegistry> registry;
  // The running program's path; none when it cannot be had.
  std::function<std::optional<std::filesystem::path>()> executable;
  // The same for the Settings page's switch, which shows why.
  ProgramPath program_path;
  std::shared_ptr<const Clock> clock = system_clock();
  // What viewing the other computers reaches of the system.
  ViewingParts viewing;
};

// A live advertisement of this computer on the local network.
class Advertised {
 public:
  virtual ~Advertised() = default;
  virtual void withdraw() = 0;
};

struct SharingParts {
  std::function<std::shared_ptr<PlatformBackend>(const std::string& name, const std::string& machine_id)>
      make_backend;
  std::function<std::expected<std::unique_ptr<Advertised>, std::string>(
      std::string_view name, std::uint16_t port, std::string_view account_tag, std::string_view key,
      std::string_view machine_id)>
      advertise;
  std::uint16_t first_port = kFirstSharingPort;
  // This computer's addresses worth reporting, as texts, best first.
  std::function<std::vector<std::string>()> reachable_addresses;
  RelayClientTestOptions relay_options;
  // Where the power requests of stay-awake go.
  win::PowerCalls* power = nullptr;
};

// list_reachable_addresses as texts.
std::vector<std::string> reachable_address_texts();

}  // namespace pavrel::app
