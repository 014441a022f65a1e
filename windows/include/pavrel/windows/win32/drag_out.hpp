#pragma once
// Dragging files out of a portal: an OLE drag of virtual files whose names
// and sizes are known at once and whose contents are fetched from the host
// only when a drop target first reads one of them.

#include <ole2.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel::win {

// Runs the drag on the calling thread (which has OLE initialised) until it
// ends; the system's text for a failed drag, none for a drop or a cancel.
std::optional<std::string> drag_files_out(std::vector<OfferedFile> files, DragFetchJob job);

}  // namespace pavrel::win
