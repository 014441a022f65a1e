#include "pavrel/windows/staged_files.hpp"

#include <system_error>

#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/os/paths.hpp"

namespace pavrel::win {

namespace fs = std::filesystem;

std::vector<fs::path> stage_offered_files(std::span<const fs::path> paths, const std::optional<fs::path>& canonical_temp,
                                          const fs::path& offered) {
  std::vector<fs::path> result(paths.begin(), paths.end());
  if (!canonical_temp) return result;

  // The canonical form of each path that lies in the temporary folder.
  std::vector<std::optional<fs::path>> in_temp(paths.size());
  bool any = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i].has_filename() || !os::is_plain_file(paths[i])) continue;
    auto canonical = os::canonical_path(paths[i]);
    if (!canonical || !os::starts_with_components(*canonical, *canonical_temp)) continue;
    in_temp[i] = std::move(*canonical);
    any = true;
  }
  if (!any) return result;

  const fs::path folder = fresh_folder_in(offered);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return result;

  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!in_temp[i]) continue;
    // Named after the resolved file, whose name is a plain last component,
    // so the link cannot land outside its folder.
    const fs::path link = folder / in_temp[i]->filename();
    if (os::create_hard_link(*in_temp[i], link)) result[i] = link;
  }
  return result;
}

void remove_staged_files(std::span<const fs::path> paths, const fs::path& offered) {
  const auto canonical_offered = os::canonical_path(offered);
  if (!canonical_offered) return;
  for (const fs::path& path : paths) {
    // A textual prefix is not enough: "Offered/../../Documents/x" starts
    // with the folder's text but names a user's file.
    const auto canonical = os::canonical_path(path);
    if (!canonical || *canonical == *canonical_offered ||
        !os::starts_with_components(*canonical, *canonical_offered) || !os::is_plain_file(*canonical)) {
      continue;
    }
    std::error_code ignored;
    fs::remove(*canonical, ignored);
    const fs::path parent = canonical->parent_path();
    // Only the staging folder, and only when nothing else is left in it.
    if (parent != *canonical_offered) fs::remove(parent, ignored);
  }
}

}  // namespace pavrel::win
