#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/core/host/icon_worker.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "pavrel/core/sip_hash.hpp"

namespace pavrel {

void IconCaches::lock_began() {
  thumbnails.with([](SentThumbnails& sent) {
    sent.hashes.clear();
    ++sent.locks;
  });
}

std::uint64_t IconCaches::locks_begun() {
  return thumbnails.with([](const SentThumbnails& sent) { return sent.locks; });
}

void run_icon_worker(std::vector<RemoteWindow> windows, WriterSender writer,
                     std::shared_ptr<PlatformBackend> backend, std::shared_ptr<IconCaches> caches,
                     std::uint64_t locks_at_list) {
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
  caches->thumbnails.with([&](SentThumbnails& sent) {
    std::erase_if(sent.hashes, [&](const auto& entry) {
      return std::none_of(windows.begin(), windows.end(), [&](const RemoteWindow& w) { return w.id == entry.first; });
    });
  });
  for (const auto& window : windows) {
    auto jpeg = backend->take_thumbnail(window);
    if (!jpeg) continue;
    const std::uint64_t hash = picture_hash(*jpeg);
    struct Recorded {
      bool listed = true;  // no lock has begun since the list went out
      std::optional<std::uint64_t> replaced;
    };
    // The hash is recorded under the same lock as a lock's clearing, so that
    // a thumbnail counts only where the lock that would lose it comes after
    // and clears it again.
    const Recorded recorded = caches->thumbnails.with([&](SentThumbnails& sent) -> Recorded {
      if (sent.locks != locks_at_list) return Recorded{false, std::nullopt};
      auto [it, inserted] = sent.hashes.try_emplace(window.id, hash);
      if (inserted) return Recorded{};
      return Recorded{true, std::exchange(it->second, hash)};
    });
    if (!recorded.listed) break;
    if (recorded.replaced == hash) continue;
    send_control(writer, ControlMessage::Thumbnail{window.id, std::move(*jpeg)});
  }
  caches->worker_running.exchange(false);
}

}  // namespace pavrel
