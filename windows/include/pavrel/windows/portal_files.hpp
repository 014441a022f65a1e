#pragma once
// Files dropped on a portal or pasted into it travel to the host over a
// session of their own, on a thread that holds the link (not the window), so
// a transfer runs to its end even when its portal closes meanwhile. A paste
// that arrived lets the held-back keystroke through; a drop's staged copies
// are removed whatever the outcome.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel::win {

// Posts WM_APP + 4 to the portal window (a failure, such as a closed
// window, is ignored); given for a paste only.
using PastePoster = std::function<void()>;

// On the portals' thread: refuses in the portal when the link is busy with
// another transfer or not connected; otherwise takes the link's transfer
// slot and starts the transfer's thread. `poster` is called after a paste
// whose files arrived.
void send_files_from_portal(const std::shared_ptr<ViewerLink>& link, std::uint64_t portal_id,
                            std::vector<std::filesystem::path> paths, FileDestination destination,
                            PastePoster poster);

// The portal's drop: files dropped on it go to the host's Downloads; an
// empty drop does nothing.
void on_files_dropped(const std::shared_ptr<ViewerLink>& link, std::uint64_t portal_id,
                      std::vector<std::filesystem::path> paths);

// The transfer's thread: sends the files, reports them to the link's
// logger, ends the transfer with its notice, then posts (a paste that
// arrived) or removes the staged copies (a drop).
void run_portal_files(std::shared_ptr<ViewerLink> link, std::vector<std::filesystem::path> paths,
                      CancelFlag cancel, std::uint64_t id, FileDestination destination, PastePoster poster);

}  // namespace pavrel::win
