#include "pavrel/windows/icon_cache.hpp"

namespace pavrel::win {

std::optional<Bytes> IconCache::load(const std::string& app_id, AppCache& apps,
                                     const std::function<std::optional<Bytes>(const AppInfo&)>& make) {
  {
    auto held = icons_.lock();
    if (auto found = held->find(app_id); found != held->end()) return found->second;
  }
  const std::optional<AppInfo> app = apps.find_by_id(app_id);
  if (!app) return std::nullopt;
  std::optional<Bytes> icon = make(*app);
  auto held = icons_.lock();
  (*held)[app_id] = icon;
  return icon;
}

bool IconCache::has(const std::string& app_id) {
  return icons_.with([&](const auto& icons) { return icons.contains(app_id); });
}

}  // namespace pavrel::win
