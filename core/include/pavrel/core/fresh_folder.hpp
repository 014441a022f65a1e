#pragma once
// Fresh, uniquely named folders, and the sweep of those left from earlier
// runs.

#include <filesystem>

namespace pavrel {

// Sweeps the parent, then gives it joined with a new random name of 32
// lower-case hexadecimal digits; the folder is not created.
std::filesystem::path fresh_folder_in(const std::filesystem::path& parent);

// Deletes the subfolders that fresh_folder_in named (32 lower-case
// hexadecimal digits) whose last write is more than a day old. Links and
// junctions are never followed, other names never touched, and every
// failure is skipped silently.
void sweep_stale_folders(const std::filesystem::path& folder);
// The same with the current time given, as the file system's clock reads it.
void sweep_stale_folders(const std::filesystem::path& folder, std::filesystem::file_time_type now);

}  // namespace pavrel
