#pragma once
// How a target folder is named in the texts the viewer reads.

#include <filesystem>
#include <string>
#include <string_view>

namespace pavrel {

// The folder's last component as text (U+FFFD for what is not valid
// Unicode), or the fallback when the folder has none (a root, "..").
std::string folder_label(const std::filesystem::path& folder, std::string_view fallback);

}  // namespace pavrel
