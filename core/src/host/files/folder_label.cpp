#include "pavrel/core/host/files/folder_label.hpp"

#include "pavrel/core/os/files.hpp"

namespace pavrel {

std::string folder_label(const std::filesystem::path& folder, std::string_view fallback) {
  std::filesystem::path named = folder;
  // "…\Downloads\" names the same folder as "…\Downloads".
  if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  std::string label = os::file_name_text(named);
  if (label.empty() || label == ".") return std::string(fallback);
  return label;
}

}  // namespace pavrel
