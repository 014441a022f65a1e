#include "pavrel/app/win32/windows_parts.hpp"

#include <windows.h>

#include <memory>
#include <optional>
#include <utility>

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

std::optional<std::filesystem::path> executable_path() {
  std::wstring path(32'768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A truncated path names another file: none rather than that.
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
  return std::filesystem::path(path);
}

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
  StartParts parts;
  parts.data_dir = [] { return data_dir(); };
  parts.computer_name = [] { return computer_name(); };
  parts.secret_store = [](const std::filesystem::path& folder) -> std::shared_ptr<SecretStore> {
    return std::make_shared<win::DpapiSecretStore>(folder);
  };
  parts.account_service = []() -> std::shared_ptr<AccountService> {
    return AccountServiceClient::create(service_base_url());
  };
  parts.executable = executable_path;
  parts.viewing.start_discovery = [](const std::string& tag,
                                     const std::string& machine_id) -> std::unique_ptr<ViewingDiscovery> {
    return std::make_unique<WindowsDiscovery>(win::Discovery::start(tag, machine_id));
  };
  parts.viewing.new_viewer_platform = [] { return win::new_viewer_platform(); };
  parts.viewing.start_portals = [] { return windows_portals(win::real_portal_services()); };
  return parts;
}

SharingParts windows_sharing_parts() {
  SharingParts parts;
  parts.make_backend = [](const std::string& name, const std::string& machine_id) -> std::shared_ptr<PlatformBackend> {
    return std::make_shared<win::WindowsBackend>(name, machine_id);
  };
  parts.advertise = [](std::string_view name, std::uint16_t port, std::string_view tag, std::string_view key,
                       std::string_view machine_id) -> std::expected<std::unique_ptr<Advertised>, std::string> {
    auto advertised = win::advertise_host(name, port, tag, key, machine_id);
    if (!advertised) return std::unexpected(advertised.error());
    return std::make_unique<NetworkAdvert>(std::move(*advertised));
  };
  parts.reachable_addresses = reachable_address_texts;
  parts.power = &win::system_power_calls();
  return parts;
}

}  // namespace pavrel::app::win32
