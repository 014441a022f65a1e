#include "pavrel/app/win32/windows_parts.hpp"

#include <windows.h>

#include <memory>
#include <utility>

#include "pavrel/app/settings_file.hpp"
#include "pavrel/app/win32/startup_registry.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/account/service/service_base_url.hpp"
#include "pavrel/core/data_folder.hpp"
#include "pavrel/windows/discovery.hpp"
#include "pavrel/windows/dpapi_secret_store.hpp"
#include "pavrel/windows/power.hpp"
#include "pavrel/windows/win32/portals.hpp"
#include "pavrel/windows/win32/viewer_platform.hpp"
#include "pavrel/windows/win32/windows_backend.hpp"

namespace pavrel::app::win32 {

namespace {

class NetworkAdvert final : public Advertised {
 public:
  explicit NetworkAdvert(win::Advertisement advertisement) : advertisement_(std::move(advertisement)) {}
  void withdraw() override { advertisement_.withdraw(); }

 private:
  win::Advertisement advertisement_;
};

class WindowsDiscovery final : public ViewingDiscovery {
 public:
  explicit WindowsDiscovery(win::Discovery discovery) : discovery_(std::move(discovery)) {}
  [[nodiscard]] std::vector<win::DiscoveredHost> list_hosts() const override { return discovery_.list_hosts(); }
  void resolve_again() override { discovery_.resolve_again(); }

 private:
  win::Discovery discovery_;
};

// One Viewing's portals on the portals' thread; dropping them quits the
// thread, which destroys every portal and joins their threads.
class WindowsPortals final : public ViewingPortals {
 public:
  explicit WindowsPortals(win::Portals portals) : portals_(std::move(portals)) {}
  void open_at_cursor(const std::shared_ptr<ViewerLink>& link, const RemoteWindow& window,
                      const std::string& host) override {
    portals_.open_at_cursor(link, window, host);
  }

 private:
  win::Portals portals_;
};

}  // namespace

std::unique_ptr<ViewingPortals> windows_portals(win::PortalServices services) {
  return std::make_unique<WindowsPortals>(win::Portals::start(std::move(services)));
}

StartParts windows_start_parts() {
  return StartParts{
      .data_dir = [] { return data_dir(); },
      .computer_name = [] { return computer_name(); },
      .secret_store = [](const std::filesystem::path& folder) -> std::shared_ptr<SecretStore> {
        return std::make_shared<win::DpapiSecretStore>(folder);
      },
      .account_service = []() -> std::shared_ptr<AccountService> {
        return AccountServiceClient::create(service_base_url());
      },
      .load_settings = [](const std::filesystem::path& folder) { return load_settings(folder); },
      .registry = std::make_shared<WindowsStartupRegistry>(),
      .program_path = running_program_path,
      .viewing =
          ViewingParts{
              .start_discovery = [](const std::string& tag,
                                    const std::string& machine_id) -> std::unique_ptr<ViewingDiscovery> {
                return std::make_unique<WindowsDiscovery>(win::Discovery::start(tag, machine_id));
              },
              .start_portals = [] { return windows_portals(win::real_portal_services()); },
              .new_viewer_platform = [] { return win::new_viewer_platform(); },
              .clock = system_clock(),
              .link_config = [] { return LinkConfig::create(); },
          },
      .clock = system_clock(),
  };
}

SharingParts windows_sharing_parts() {
  return SharingParts{
      .make_backend = [](const std::string& name, const std::string& machine_id) -> std::shared_ptr<PlatformBackend> {
        return std::make_shared<win::WindowsBackend>(name, machine_id);
      },
      .advertise = [](std::string_view name, std::uint16_t port, std::string_view tag, std::string_view key,
                      std::string_view machine_id) -> std::expected<std::unique_ptr<Advertised>, std::string> {
        auto advertised = win::advertise_host(name, port, tag, key, machine_id);
        if (!advertised) return std::unexpected(advertised.error());
        return std::make_unique<NetworkAdvert>(std::move(*advertised));
      },
      .reachable_addresses = reachable_address_texts,
      .power = &win::system_power_calls(),
      .first_port = kFirstSharingPort,
      .relay_options = {},
  };
}

}  // namespace pavrel::app::win32
