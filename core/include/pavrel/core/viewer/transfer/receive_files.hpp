#pragma once
// Bringing the files a host offers: files copied there (into "Copied" and
// then onto this computer's clipboard) and files dragged out of a portal
// (into "Dragged", for the local drop). Every name from the host becomes a
// path only through the file receiver's safe names, every kept file is
// marked as downloaded, and a transfer that does not end Done deletes what
// it kept.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/viewer/transfer/transfer_session.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"

namespace pavrel {

class LinkCore;
class ViewerPlatform;
struct DialInfo;

// The most one transfer brings.
inline constexpr std::uint64_t kBringLimit = 1'000'000'000;

inline constexpr const char* kCopiedFolder = "Copied";
inline constexpr const char* kDraggedFolder = "Dragged";

// From the offer on: checks it against the limit, creates the target
// folder, receives each file chunk by chunk straight to disk and answers
// each end through the file calls. Whatever was kept is deleted unless the
// result is Done.
TransferResult receive_offer(TransferPeer& peer, const std::filesystem::path& target, std::uint64_t limit,
                             const MarkDownloaded& mark, const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                             os::FileCalls& calls = os::system_file_calls());

// Dials the host, asks for the offer by its token and receives it. Stopped,
// without a connection left open, once the progress's flag is raised before
// or while it dials.
TransferResult bring_offered_files(const DialInfo& dial, const std::string& token, const std::filesystem::path& target,
                                   std::uint64_t limit, const MarkDownloaded& mark, const TransferProgress& progress,
                                   std::shared_ptr<const Clock> clock = system_clock(),
                                   os::FileCalls& calls = os::system_file_calls());

// Into a fresh folder under the data folder's `folder_name`, when the room
// left above 500 MiB holds the total; reports to the link's logger.
TransferResult receive_offered_files(LinkCore& link, ViewerPlatform& platform, const std::string& folder_name,
                                     std::uint64_t id, const CancelFlag& cancel, const std::string& token,
                                     std::uint64_t total);

// The thread that brings copied host files: receives them into "Copied",
// then puts them on the clipboard.
void run_receive_files_thread(std::shared_ptr<LinkCore> link, std::shared_ptr<ViewerPlatform> platform,
                              std::uint64_t id, CancelFlag cancel, std::string token, std::uint64_t total,
                              std::uint32_t clipboard_sequence);

// Ends a copy: takes it out of the slot, puts its files on the clipboard
// unless something else was copied here meanwhile, and leaves its notice.
void run_receive_files(LinkCore& link, ViewerPlatform& platform, std::uint64_t id, std::uint32_t clipboard_sequence,
                       const TransferResult& result);

}  // namespace pavrel
