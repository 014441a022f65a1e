#include "pavrel/windows/files.hpp"

#include "pavrel/core/os/paths.hpp"

namespace pavrel::win {

std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path) { return os::free_space(path); }

}  // namespace pavrel::win
