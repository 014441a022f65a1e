#include "pavrel/testing/app/null_parts.hpp"

#include <memory>
#include <random>
#include <vector>

#include "pavrel/core/host/host_listeners.hpp"

#include "pavrel/testing/scripted_platform.hpp"

namespace pavrel::app::testing {
namespace {

class NoDiscovery final : public ViewingDiscovery {
 public:
  [[nodiscard]] std::vector<win::DiscoveredHost> list_hosts() const override { return {}; }
  void resolve_again() override {}
};

class NoPortals final : public ViewingPortals {
 public:
  void open_at_cursor(const std::shared_ptr<ViewerLink>&, const RemoteWindow&, const std::string&) override {}
};

class NoAdvert final : public Advertised {
 public:
  void withdraw() override {}
};

}  // namespace

ViewingParts null_viewing_parts() {
  return ViewingParts{
      .start_discovery = [](const std::string&, const std::string&) -> std::unique_ptr<ViewingDiscovery> {
        return std::make_unique<NoDiscovery>();
      },
      .start_portals = []() -> std::unique_ptr<ViewingPortals> { return std::make_unique<NoPortals>(); },
      .new_viewer_platform = []() -> std::shared_ptr<ViewerPlatform> { return nullptr; },
      .clock = system_clock(),
      .link_config = [] { return LinkConfig::create(); },
  };
}

std::optional<std::uint16_t> free_sharing_port() {
  std::random_device random;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto first = static_cast<std::uint16_t>(20000 + (random() % 1000) * 12);
    std::vector<HostListeners> held;
    for (std::uint16_t port = first; port < first + 11; ++port) {
      auto listeners = bind_host_listener(port);
      if (!listeners || listeners->port() != port) break;
      held.push_back(std::move(*listeners));
    }
    if (held.size() == 11) return first;
  }
  return std::nullopt;
}

SharingParts null_sharing_parts() {
  static NullPower power;
  return SharingParts{
      .make_backend = [](const std::string& name, const std::string& id) -> std::shared_ptr<PlatformBackend> {
        return std::make_shared<pavrel::testing::ScriptedPlatform>(system_clock(), name, id);
      },
      .advertise = [](std::string_view, std::uint16_t, std::string_view, std::string_view, std::string_view,
                      std::function<void(const std::string&)>)
          -> std::expected<std::unique_ptr<Advertised>, std::string> {
        return std::make_unique<NoAdvert>();
      },
      .reachable_addresses = [] { return std::vector<std::string>{}; },
      .power = &power,
      .first_port = free_sharing_port().value_or(kFirstSharingPort),
      .relay_options = {},
  };
}

}  // namespace pavrel::app::testing
