#pragma once
// The backend's "apps" cache: the application behind each window's process,
// keyed by the process id together with its start time, so that an id
// Windows gives to a new process makes a new entry. Pruned at every listing
// to the processes that still show a window.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "pavrel/base/guarded.hpp"
#include "pavrel/windows/app_info.hpp"

namespace pavrel::win {

struct AppKey {
  std::uint32_t process = 0;
  std::uint64_t start_time = 0;  // FILETIME of the creation; 0 when unknown
  auto operator<=>(const AppKey&) const = default;
};

class AppCache {
 public:
  AppCache() : apps_("apps") {}

  // A copy of the cached application, made by `make` on a miss while the
  // lock is held (so two threads never make the same one twice).
  AppInfo lookup(const AppKey& key, const std::function<AppInfo()>& make);

  // Drops every entry whose process is none of `kept`, whatever its start
  // time.
  void prune(std::span<const std::uint32_t> kept);

  // A copy of a cached application whose id is `app_id`.
  std::optional<AppInfo> find_by_id(const std::string& app_id);

  [[nodiscard]] std::size_t size();

 private:
  Guarded<std::map<AppKey, AppInfo>> apps_;
};

}  // namespace pavrel::win
