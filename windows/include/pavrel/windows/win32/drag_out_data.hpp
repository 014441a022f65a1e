#pragma once
// The data object of a drag out of a portal: the files' group descriptor,
// their zone, and a stream of each file's contents, fetched from the host
// only when a drop target first reads one of them. Windows only.

#include <ole2.h>
#include <windows.h>

#include <vector>

#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel::win {

// With one reference for the caller.
IDataObject* new_drag_out_data(std::vector<OfferedFile> files, DragFetchJob job);

}  // namespace pavrel::win
