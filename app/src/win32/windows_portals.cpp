// The portals' thread held as the app's ViewingPortals.
#include "pavrel/app/win32/windows_portals.hpp"

#include <string>
#include <utility>

namespace pavrel::app::win32 {
namespace {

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

std::expected<std::unique_ptr<ViewingPortals>, std::string> windows_portals(win::PortalServices services) {
  auto started = win::Portals::start(std::move(services));
  if (!started) return std::unexpected(started.error().message());
  return std::make_unique<WindowsPortals>(std::move(*started));
}

}  // namespace pavrel::app::win32
