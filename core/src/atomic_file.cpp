#include "pavrel/core/atomic_file.hpp"

#include <system_error>

namespace pavrel {

namespace fs = std::filesystem;

std::expected<void, IoError> write_file_atomic(const fs::path& folder, std::string_view name,
                                               std::span<const std::uint8_t> bytes, os::FileAccess access) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(os::fs_error(error));
  const fs::path target = folder / os::path_from_utf8(name);
  fs::path partial = target;
  partial += ".partial";
  if (auto written = os::write_file_synced(partial, bytes, access); !written) return written;
  return os::replace_file(partial, target);
}

}  // namespace pavrel
