#include "pavrel/windows/integrity_level.hpp"

namespace pavrel::win {

std::uint32_t own_integrity_level(std::optional<std::uint32_t> read) { return read.value_or(kMediumIntegrityLevel); }

bool is_more_trusted(std::uint32_t own_level, const IntegrityReading& other) {
  if (!other.opened) return false;
  if (!other.level) return true;
  return *other.level > own_level;
}

std::size_t integrity_label_buffer_size(std::size_t asked) {
  if (asked == 0) return 8;
  if (asked > SIZE_MAX - 7) return asked;
  return (asked + 7) / 8 * 8;
}

}  // namespace pavrel::win
