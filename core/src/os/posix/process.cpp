#include "pavrel/core/os/process.hpp"

#include <unistd.h>

#include <climits>

namespace pavrel::os {

std::string program_folder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string out(path, static_cast<std::size_t>(length));
  out.resize(out.find_last_of('/') + 1);
  return out;
}

}  // namespace pavrel::os
