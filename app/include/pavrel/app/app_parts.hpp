#pragma once
// The seams between the app's decisions and the system it runs on: what
// start-up builds (the protected store, the account service, the settings,
// the start-at-sign-in value, the program's path, the clock), what sharing
// builds (the platform backend, the network advertisement, the addresses,
// the power calls, the first port, the relay's options). Windows fills them
// with the real parts; tests with their own, a double that does nothing
// where a part is not what they test. Every part is required: a record that
// leaves one out does not build.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/required.hpp"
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
  Required<std::function<std::filesystem::path()>> data_dir;
  Required<std::function<std::string()>> computer_name;
  Required<std::function<std::shared_ptr<SecretStore>(const std::filesystem::path& data_folder)>> secret_store;
  Required<std::function<std::shared_ptr<AccountService>()>> account_service;
  // The settings file, read once at start.
  Required<std::function<Settings(const std::filesystem::path& data_folder)>> load_settings;
  // Start at sign-in: repaired at start, switched by the Settings page.
  Required<std::shared_ptr<StartupRegistry>> registry;
  Required<ProgramPath> program_path;
  // What viewing the other computers reaches of the system.
  ViewingParts viewing;
  std::shared_ptr<const Clock> clock = system_clock();
};

// A live advertisement of this computer on the local network.
class Advertised {
 public:
  virtual ~Advertised() = default;
  virtual void withdraw() = 0;
};

struct SharingParts {
  Required<std::function<std::shared_ptr<PlatformBackend>(const std::string& name, const std::string& machine_id)>>
      make_backend;
  // Announces this computer on the local network, or says why it can't;
  // `refused_later` is told why (on a thread of the system's) when the
  // system fails the announcement after taking it.
  Required<std::function<std::expected<std::unique_ptr<Advertised>, std::string>(
      std::string_view name, std::uint16_t port, std::string_view account_tag, std::string_view key,
      std::string_view machine_id, std::function<void(const std::string& reason)> refused_later)>>
      advertise;
  // This computer's addresses worth reporting, as texts, best first.
  Required<std::function<std::vector<std::string>()>> reachable_addresses;
  // Where the power requests of stay-awake go.
  Required<win::PowerCalls*> power;
  std::uint16_t first_port = kFirstSharingPort;
  RelayClientTestOptions relay_options;
};

// list_reachable_addresses as texts.
std::vector<std::string> reachable_address_texts();

}  // namespace pavrel::app
