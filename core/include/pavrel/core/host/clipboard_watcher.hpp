#pragma once
// Clipboard contents that follow the user from this computer to the viewer.
// The session loop notices a change shortly after the viewer's input and
// pokes the session's watcher thread; the thread runs one pass for each
// batch of pokes, so that reading the clipboard and preparing files never
// holds up the session loop.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/host_shared.hpp"
#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

// Wakes the watcher thread.
struct ClipboardPoke {};

// The names of the payload's present parts, in the order "text", "rtf",
// "html", "png".
std::vector<std::string> clipboard_format_names(const ClipboardPayload& payload);

// Whether the two lists hold equal paths at every position. Paths compare by
// their components, so separators and "." components do not count; letter
// case does.
bool same_paths(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b);

// One pass: sends the clipboard to the viewer as files on offer
// (clipboardFiles) or as contents (clipboard), after reporting it. Files
// this computer pasted for a viewer are not offered back; files that cannot
// be offered go as their paths in text.
void send_host_clipboard(PlatformBackend& backend, const WriterSender& writer, HostShared& shared,
                         const HostActivityCallback& activity);

// The watcher thread: a pass for each batch of pokes until the session drops
// its poke sender.
void clipboard_watcher_thread(Receiver<ClipboardPoke> pokes, std::shared_ptr<PlatformBackend> backend,
                              WriterSender writer, std::shared_ptr<HostShared> shared,
                              HostActivityCallback activity);

}  // namespace pavrel
