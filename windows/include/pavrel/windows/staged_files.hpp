#pragma once
// Files offered from the clipboard or a drag that lie in the temporary
// folder are staged as hard links in a fresh folder under "Offered", so the
// program that put them there cannot delete them while they are on offer;
// after sending, the staged links are removed again.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace pavrel::win {

// The paths, of the same length and order, with each regular file that lies
// in the (canonical) temporary folder replaced by a hard link of the same
// name in a new folder `fresh_folder_in(offered)`. Never fails: whatever
// cannot be staged (no temporary folder, a taken name, a folder that cannot
// be made) stays as it was, and nothing is created when nothing lies there.
std::vector<std::filesystem::path> stage_offered_files(std::span<const std::filesystem::path> paths,
                                                       const std::optional<std::filesystem::path>& canonical_temp,
                                                       const std::filesystem::path& offered);

// Deletes each path that really lies inside `offered` (links and ".."
// resolved), then its folder when that is now empty. Everything else is
// left alone, and every failure is ignored.
void remove_staged_files(std::span<const std::filesystem::path> paths, const std::filesystem::path& offered);

}  // namespace pavrel::win
