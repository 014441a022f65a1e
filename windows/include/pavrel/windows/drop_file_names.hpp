#pragma once
// The names in a CF_HDROP block, read only within the block: another program
// made it, and the system's own reader runs past a list whose end is missing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pavrel::win {

// DROPFILES: the list's offset at 0, whether it is UTF-16 at 16.
inline constexpr std::size_t kDropFilesHeadSize = 20;

struct DropFileNames {
  // UTF-16 names; otherwise each unit holds one byte of the ANSI code page.
  bool wide = true;
  std::vector<std::u16string> names;
  bool operator==(const DropFileNames&) const = default;
};

// The zero-terminated names from the list's offset until an empty one or the
// block's end; a name the block cuts off is left out, and so is everything
// when the offset lies outside the block.
DropFileNames drop_file_names(std::span<const std::uint8_t> block);

}  // namespace pavrel::win
