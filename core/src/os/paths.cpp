#include "pavrel/core/os/paths.hpp"

#include <iterator>

namespace pavrel::os {

namespace fs = std::filesystem;

bool starts_with_components(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    // "/tmp/" ends in an empty component; it asks for nothing more.
    if (f->empty() && std::next(f) == folder.end()) break;
    if (p == path.end() || *p != *f) return false;
    ++p;
  }
  return !folder.empty();
}

bool is_inside(const fs::path& path, const fs::path& folder) {
  const auto canonical = canonical_path(path);
  if (!canonical) return false;
  const auto canonical_folder = canonical_path(folder);
  if (!canonical_folder) return false;
  return starts_with_components(*canonical, *canonical_folder);
}

}  // namespace pavrel::os
