#pragma once
// Where received files land and how they are marked: the user's Downloads
// folder, the free space of a volume, and the mark that a file came from
// the Internet, which makes Windows warn before running it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "pavrel/base/io_error.hpp"

namespace pavrel::win {

// The data folder's folders for pasted and for offered files.
inline constexpr std::string_view kPastedFolder = "Pasted";
inline constexpr std::string_view kOfferedFolder = "Offered";

// What the "Zone.Identifier" stream of a downloaded file holds: zone 3 is
// the Internet zone.
inline constexpr std::string_view kDownloadedMark = "[ZoneTransfer]\r\nZoneId=3\r\n";
static_assert(kDownloadedMark.size() == 26);

// The user's Downloads folder as Windows reports it, redirected or not,
// without checking that it exists; none when Windows cannot tell or its
// path is not valid UTF-16.
std::optional<std::filesystem::path> downloads_folder();

// The bytes of the path's volume available to this user; none on failure.
std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path);

// Writes the downloaded mark into the file's "Zone.Identifier" stream,
// creating or truncating it; the error of the write when it fails (on a
// volume without streams, for one).
std::expected<void, IoError> mark_from_internet(const std::filesystem::path& path);

}  // namespace pavrel::win
