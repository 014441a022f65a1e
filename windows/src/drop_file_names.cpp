#include "pavrel/windows/drop_file_names.hpp"

namespace pavrel::win {
namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

DropFileNames drop_file_names(std::span<const std::uint8_t> block) {
  DropFileNames result;
  if (block.size() < kDropFilesHeadSize) return result;
  const std::size_t start = u32_at(block, 0);
  result.wide = u32_at(block, 16) != 0;
  if (start < kDropFilesHeadSize || start > block.size()) return result;
  const std::size_t unit = result.wide ? 2 : 1;
  std::u16string name;
  for (std::size_t at = start; at + unit <= block.size(); at += unit) {
    const char16_t c = result.wide ? static_cast<char16_t>(block[at] | block[at + 1] << 8) : block[at];
    if (c != 0) {
      name.push_back(c);
      continue;
    }
    // An empty name ends the list.
    if (name.empty()) break;
    result.names.push_back(std::move(name));
    name.clear();
  }
  return result;
}

}  // namespace pavrel::win
