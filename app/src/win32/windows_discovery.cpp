// The DNS-SD browse held as the app's ViewingDiscovery.
#include "pavrel/app/win32/windows_discovery.hpp"

#include <utility>
#include <vector>

#include "pavrel/windows/discovery.hpp"

namespace pavrel::app::win32 {
namespace {

class WindowsDiscovery final : public ViewingDiscovery {
 public:
  explicit WindowsDiscovery(win::Discovery discovery) : discovery_(std::move(discovery)) {}
  [[nodiscard]] std::vector<win::DiscoveredHost> list_hosts() const override { return discovery_.list_hosts(); }
  void resolve_again() override { discovery_.resolve_again(); }

 private:
  win::Discovery discovery_;
};

}  // namespace

std::unique_ptr<ViewingDiscovery> start_windows_discovery(win::DnsApi& dns, const std::string& account_tag,
                                                          const std::string& machine_id) {
  return std::make_unique<WindowsDiscovery>(win::Discovery::start(dns, account_tag, machine_id));
}

}  // namespace pavrel::app::win32
