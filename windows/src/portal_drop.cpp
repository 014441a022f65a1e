#include "pavrel/windows/portal_drop.hpp"

#include <optional>
#include <string>
#include <utility>

#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/core/viewer/transfer/portal_files.hpp"
#include "pavrel/core/viewer/viewer_platform.hpp"
#include "pavrel/windows/files.hpp"
#include "pavrel/windows/staged_files.hpp"

namespace pavrel::win {

void on_files_dropped(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                      std::vector<std::filesystem::path> paths) {
  // Only the link's platform knows the data folder the drop target staged in.
  std::optional<std::filesystem::path> offered;
  if (const auto& platform = link->platform()) {
    offered = platform->data_dir() / std::filesystem::path(std::string(kOfferedFolder));
  }
  auto staged = paths;
  send_dropped_files(link, portal_id, std::move(paths), [staged = std::move(staged), offered = std::move(offered)] {
    if (offered) remove_staged_files(staged, *offered);
  });
}

}  // namespace pavrel::win
