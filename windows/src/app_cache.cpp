#include "pavrel/windows/app_cache.hpp"

#include <algorithm>

namespace pavrel::win {

AppInfo AppCache::lookup(const AppKey& key, const std::function<AppInfo()>& make) {
  auto held = apps_.lock();
  auto found = held->find(key);
  if (found == held->end()) found = held->emplace(key, make()).first;
  return found->second;
}

void AppCache::prune(std::span<const std::uint32_t> kept) {
  auto held = apps_.lock();
  std::erase_if(*held, [&](const auto& entry) {
    return std::find(kept.begin(), kept.end(), entry.first.process) == kept.end();
  });
}

std::optional<AppInfo> AppCache::find_by_id(const std::string& app_id) {
  auto held = apps_.lock();
  for (const auto& [key, app] : *held) {
    if (app.id == app_id) return app;
  }
  return std::nullopt;
}

std::size_t AppCache::size() {
  return apps_.with([](const auto& apps) { return apps.size(); });
}

}  // namespace pavrel::win
