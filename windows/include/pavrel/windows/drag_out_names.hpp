#pragma once
// The names and the descriptor of files dragged out of a portal as virtual
// files: each host name made safe and unique among the dragged files (names
// compare lower-cased, as Windows folders compare them), and the file group
// descriptor block that a drop target reads before any contents.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel::win {

// One descriptor's size and layout (FILEDESCRIPTORW), and the block's head.
inline constexpr std::size_t kFileDescriptorSize = 592;
inline constexpr std::size_t kDescriptorSizeHighAt = 64;
inline constexpr std::size_t kDescriptorSizeLowAt = 68;
inline constexpr std::size_t kDescriptorNameAt = 72;
inline constexpr std::size_t kDescriptorNameUnits = 260;
inline constexpr std::size_t kDescriptorHeadSize = 4;
// FD_FILESIZE | FD_PROGRESSUI: the size is given, and the target shows progress.
inline constexpr std::uint32_t kDescriptorFlags = 0x4040;

// One display name per file, in order: the host's name made safe, then
// numbered ("a 2.txt", "a 3.txt") until no earlier file has the same name
// lower-cased; each keeps its own case.
std::vector<std::string> unique_drag_names(std::span<const OfferedFile> files);

// The name as it fits the descriptor: at most 259 UTF-16 units, one fewer
// when the 259th would split a surrogate pair.
std::u16string descriptor_name(const std::string& name);

// The file group descriptor of the files under their display names (one
// name per file): the count, then one descriptor per file with its size
// (a negative size counting 0) and its zero-terminated name.
Bytes file_group_descriptor(std::span<const OfferedFile> files, std::span<const std::string> names);

}  // namespace pavrel::win
