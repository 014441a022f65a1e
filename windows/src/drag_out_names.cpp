#include "pavrel/windows/drag_out_names.hpp"

#include <unordered_map>
#include <unordered_set>

#include "pavrel/base/unicode_lower.hpp"
#include "pavrel/core/host/files/file_names.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::win {
namespace {

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::vector<std::string> unique_drag_names(std::span<const OfferedFile> files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  std::unordered_set<std::string> taken;
  // The next number to try for each base: every candidate before it was
  // already taken, and what is taken stays taken, so many files of one
  // name cost one look each instead of one per earlier file.
  std::unordered_map<std::string, std::uint32_t> next_number;
  for (const OfferedFile& file : files) {
    const std::string base = sanitize_file_name(file.name);
    auto [next, fresh] = next_number.try_emplace(base, 1);
    std::uint32_t number = next->second;
    for (;; ++number) {
      std::string candidate = number == 1 ? base : number_file_name(base, number);
      if (taken.insert(unicode_lower(candidate)).second) {
        names.push_back(std::move(candidate));
        break;
      }
    }
    next->second = number + 1;
  }
  return names;
}

std::u16string descriptor_name(const std::string& name) {
  std::u16string units = utf8_to_utf16(name);
  constexpr std::size_t kMost = kDescriptorNameUnits - 1;
  if (units.size() > kMost) {
    const bool splits_pair = is_high_surrogate(units[kMost - 1]);
    units.resize(splits_pair ? kMost - 1 : kMost);
  }
  return units;
}

Bytes file_group_descriptor(std::span<const OfferedFile> files, std::span<const std::string> names) {
  Bytes block(kDescriptorHeadSize + kFileDescriptorSize * files.size(), 0);
  put_u32(block, 0, static_cast<std::uint32_t>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t at = kDescriptorHeadSize + kFileDescriptorSize * i;
    const std::uint64_t size = files[i].size < 0 ? 0 : static_cast<std::uint64_t>(files[i].size);
    put_u32(block, at, kDescriptorFlags);
    put_u32(block, at + kDescriptorSizeHighAt, static_cast<std::uint32_t>(size >> 32));
    put_u32(block, at + kDescriptorSizeLowAt, static_cast<std::uint32_t>(size));
    const std::u16string name = i < names.size() ? descriptor_name(names[i]) : std::u16string();
    for (std::size_t u = 0; u < name.size(); ++u) {
      block[at + kDescriptorNameAt + 2 * u] = static_cast<std::uint8_t>(name[u]);
      block[at + kDescriptorNameAt + 2 * u + 1] = static_cast<std::uint8_t>(name[u] >> 8);
    }
  }
  return block;
}

}  // namespace pavrel::win
