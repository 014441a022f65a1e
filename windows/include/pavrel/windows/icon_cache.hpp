#pragma once
// The backend's "icons" cache: one PNG per app id for the life of the
// process, or the fact that none could be made, so it is not tried again.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "pavrel/base/guarded.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/windows/app_cache.hpp"

namespace pavrel::win {

class IconCache {
 public:
  IconCache() : icons_("icons") {}

  // The cached answer; else, for an app id some cached application has, the
  // icon `make` draws of it (outside every lock), cached whatever it is.
  // An id no application has answers none and caches nothing: the app may
  // be listed later. The two locks are never held together.
  std::optional<Bytes> load(const std::string& app_id, AppCache& apps,
                            const std::function<std::optional<Bytes>(const AppInfo&)>& make);

  [[nodiscard]] bool has(const std::string& app_id);

 private:
  Guarded<std::map<std::string, std::optional<Bytes>>> icons_;
};

}  // namespace pavrel::win
