#include "pavrel/core/fresh_folder.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "pavrel/core/os/file_calls.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/uuid.hpp"

namespace pavrel {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kStaleAfter{86'400};

// The names that fresh_folder_in makes, and the only ones a sweep deletes.
bool is_fresh_folder_name(std::string_view name) {
  return name.size() == 32 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

fs::path fresh_folder_in(const fs::path& parent) {
  sweep_stale_folders(parent);
  return parent / random_uuid_hex();
}

void sweep_stale_folders(const fs::path& folder) { sweep_stale_folders(folder, fs::file_time_type::clock::now()); }

void sweep_stale_folders(const fs::path& folder, fs::file_time_type now) {
  // Listed by the system's own calls, which give each entry's time as the
  // file system keeps it (MinGW's library reads whole seconds on Windows)
  // and a link's own kind and time.
  auto entries = os::system_file_calls().list_folder(folder);
  if (!entries) return;
  const auto at = std::chrono::file_clock::to_sys(now);
  for (const os::FolderEntry& entry : *entries) {
    if (!entry.name || !is_fresh_folder_name(*entry.name)) continue;
    // A link or junction with a matching name is not ours to follow.
    if (entry.kind != os::EntryKind::folder) continue;
    if (entry.last_write > at || at - entry.last_write <= kStaleAfter) continue;
    (void)os::remove_tree(entry.path);
  }
}

}  // namespace pavrel
