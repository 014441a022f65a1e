#include "pavrel/core/os/files.hpp"

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

IoError fs_error(const std::error_code& code) { return IoError{IoKind::Other, code.message(), code.value()}; }

std::string file_name_text(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  // "a/b/" and "a/b/." name b; a root or ".." names nothing.
  while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
    if (p.filename() == "." && p.relative_path() == ".") break;
    p = p.parent_path();
  }
  const std::filesystem::path name = p.has_relative_path() ? p.filename() : std::filesystem::path();
  if (name.empty() || name == ".." || name == ".") return {};
  return path_text(name);
}

}  // namespace pavrel::os
