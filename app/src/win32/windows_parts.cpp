#include "pavrel/app/win32/windows_parts.hpp"

#include <windows.h>

#include <memory>
#include <utility>

#include "pavrel/app/settings_file.hpp"
#include "pavrel/app/win32/network_advert.hpp"
#include "pavrel/app/win32/startup_registry.hpp"
#include "pavrel/app/win32/windows_discovery.hpp"
#include "pavrel/app/win32/windows_portals.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/core/account/service/service_base_url.hpp"
#include "pavrel/core/data_folder.hpp"
#include "pavrel/windows/dpapi_secret_store.hpp"
#include "pavrel/windows/power.hpp"
#include "pavrel/windows/win32/viewer_platform.hpp"
#include "pavrel/windows/win32/windows_backend.hpp"

namespace pavrel::app::win32 {

StartParts windows_start_parts(win::DnsApi& dns) {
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
              .start_discovery =
                  [&dns](const std::string& account_tag, const std::string& machine_id) {
                    return start_windows_discovery(dns, account_tag, machine_id);
                  },
              .start_portals = [] { return windows_portals(win::real_portal_services()); },
              .new_viewer_platform = [] { return win::new_viewer_platform(); },
              .clock = system_clock(),
              .link_config = [] { return LinkConfig::create(); },
          },
      .clock = system_clock(),
  };
}

SharingParts windows_sharing_parts(win::DnsApi& dns) {
  return SharingParts{
      .make_backend = [](const std::string& name, const std::string& machine_id) -> std::shared_ptr<PlatformBackend> {
        return std::make_shared<win::WindowsBackend>(name, machine_id);
      },
      .advertise = [&dns](std::string_view name, std::uint16_t port, std::string_view account_tag,
                          std::string_view key, std::string_view machine_id,
                          std::function<void(const std::string&)> refused_later) {
        return advertise_on_network(dns, name, port, account_tag, key, machine_id, std::move(refused_later));
      },
      .reachable_addresses = reachable_address_texts,
      .power = &win::system_power_calls(),
      .first_port = kFirstSharingPort,
      .relay_options = {},
  };
}

}  // namespace pavrel::app::win32
