#include "pavrel/core/atomic_file.hpp"

#include <string>
#include <system_error>

#include "pavrel/core/uuid.hpp"

namespace pavrel {

namespace fs = std::filesystem;

std::expected<void, IoError> write_file_atomic(const fs::path& folder, std::string_view name,
                                               std::span<const std::uint8_t> bytes, os::FileAccess access) {
  if (auto made = os::create_folders(folder); !made) return made;
  const fs::path target = folder / os::path_from_utf8(name);
  // Each write has a temporary file of its own, so that two writers of the
  // same name (the account log's sink and a step saving the log) cannot
  // tear each other's bytes; the last rename wins whole.
  fs::path partial = target;
  partial += "." + random_uuid_hex() + ".partial";
  auto written = os::write_file_synced(partial, bytes, access);
  if (written) written = os::replace_file(partial, target);
  if (!written) {
    std::error_code ignored;
    fs::remove(partial, ignored);
  }
  return written;
}

}  // namespace pavrel
