#pragma once
// Files dropped on a portal go to the host's Downloads (send_dropped_files);
// the copies the drop target staged for them under "Offered" are removed
// once the transfer has ended, whatever its outcome.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace pavrel {
class LinkCore;
}

namespace pavrel::win {

// The portal's drop; an empty drop does nothing.
void on_files_dropped(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                      std::vector<std::filesystem::path> paths);

}  // namespace pavrel::win
