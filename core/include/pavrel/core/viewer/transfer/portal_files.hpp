#pragma once
// Files dropped on a portal or pasted into it travel to the host over a
// session of their own, on a thread that holds the link (not the window), so
// a transfer runs to its end even when its portal closes meanwhile. The
// twin of receive_files: the link's transfer slot, the progress and the
// notices on the portal, the log's record. What the platform adds comes last,
// on the sending thread when there is one: the held-back keystroke of a
// paste that arrived, the removal of a drop's staged copies (whatever the
// outcome, a refusal included).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace pavrel {

class LinkCore;

// On the portal's thread, for a paste: the files go to the host's clipboard.
// Refused in the portal when the link is busy with another transfer or not
// connected; otherwise the transfer takes the link's slot and runs on a
// thread the link owns. `arrived` is called on that thread once the files
// are there. Without a thread for it the paste fails in the portal with the
// system's words.
void send_pasted_files(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                       std::vector<std::filesystem::path> paths, std::function<void()> arrived);

// The same for a drop: the files go to the host's Downloads, and `ended` is
// called on the sending thread (or here, when the drop is refused or there
// is no thread) once the transfer has ended, whatever its outcome. An empty
// drop does nothing.
void send_dropped_files(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                        std::vector<std::filesystem::path> paths, std::function<void()> ended);

}  // namespace pavrel
