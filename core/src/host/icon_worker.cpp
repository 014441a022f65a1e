#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/core/host/icon_worker.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "pavrel/core/sip_hash.hpp"

namespace pavrel {

void run_icon_worker(std::vector<RemoteWindow> windows, Sender<WriterItem> writer,
                     std::shared_ptr<PlatformBackend> backend, std::shared_ptr<IconCaches> caches) {
  // The viewer keeps the icons of listed applications only: one that comes
  // back after a list without it has its icon sent again.
  caches->icons.with([&](auto& icons) {
    std::erase_if(icons, [&](const std::string& app) {
      return std::none_of(windows.begin(), windows.end(), [&](const RemoteWindow& w) { return w.bundleID == app; });
    });
  });
  for (const auto& window : windows) {
    // An icon that could not be found is not asked for again while its
    // application stays listed.
    const bool first = caches->icons.with([&](auto& icons) { return icons.insert(window.bundleID).second; });
    if (!first) continue;
    if (auto png = backend->load_app_icon(window.bundleID)) {
      send_control(writer, ControlMessage::AppIcon{window.bundleID, std::move(*png)});
    }
  }
  caches->thumbnails.with([&](auto& hashes) {
    std::erase_if(hashes, [&](const auto& entry) {
      return std::none_of(windows.begin(), windows.end(), [&](const RemoteWindow& w) { return w.id == entry.first; });
    });
  });
  for (const auto& window : windows) {
    auto jpeg = backend->take_thumbnail(window);
    if (!jpeg) continue;
    const std::uint64_t hash = picture_hash(*jpeg);
    const auto replaced = caches->thumbnails.with([&](auto& hashes) -> std::optional<std::uint64_t> {
      auto [it, inserted] = hashes.try_emplace(window.id, hash);
      if (inserted) return std::nullopt;
      return std::exchange(it->second, hash);
    });
    if (replaced == hash) continue;
    send_control(writer, ControlMessage::Thumbnail{window.id, std::move(*jpeg)});
  }
  caches->worker_running.exchange(false);
}

}  // namespace pavrel
