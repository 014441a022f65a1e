#include "pavrel/core/fresh_folder.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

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
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    const fs::path path = it->path();
    if (!is_fresh_folder_name(os::path_text(path.filename()))) continue;
    std::error_code time_error;
    const fs::file_time_type written = fs::last_write_time(path, time_error);
    if (time_error || written > now || now - written <= kStaleAfter) continue;
    // A link or junction with a matching name is not ours to follow.
    if (!os::is_plain_folder(path)) continue;
    (void)os::remove_tree(path);
  }
}

}  // namespace pavrel
