#pragma once
// How trusted a process is: the integrity level of its token (the last
// sub-authority of the token's label), compared with this process's own.
// Windows does not deliver injected input into a more trusted process, and
// does not say so, so such input is refused before it is sent.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pavrel::win {

inline constexpr std::uint32_t kMediumIntegrityLevel = 0x2000;

// What asking for another process's level gave.
struct IntegrityReading {
  bool opened = false;                  // the process could be opened for the query
  std::optional<std::uint32_t> level;  // none when its token could not be read
  bool operator==(const IntegrityReading&) const = default;
};

// This process's level, medium when it could not be read.
std::uint32_t own_integrity_level(std::optional<std::uint32_t> read);

// Whether input into the other process would be out of reach: its level is
// above ours, or it opened but would not tell its level. A process that
// cannot be opened at all (gone, or the query not allowed) is let through:
// a refusal there would stop input that Windows would deliver.
bool is_more_trusted(std::uint32_t own_level, const IntegrityReading& other);

// The buffer for a token's label, from the size the first query asked for:
// rounded up to a multiple of 8 bytes and at least 8, so that the label's
// structure is aligned and a query that asked for 0 still gets room.
std::size_t integrity_label_buffer_size(std::size_t asked);

}  // namespace pavrel::win
