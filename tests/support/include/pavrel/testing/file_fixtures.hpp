#pragma once
// What file tests put in place that the standard library can't make on
// every system: links, and a folder's last write time. MinGW's library
// makes no symbolic link and sets no folder's time on Windows, so there the
// system's own calls do both: a junction for a folder (no privilege
// needed), a symbolic link for a file, the time through a handle that may
// name a folder. Each fails with the system's words where this system does
// not make what was asked, and a link the system said it made but that is
// not there as a link is a failure too: a test that needs the link skips
// with that sentence.

#include <expected>
#include <filesystem>

#include "pavrel/base/io_error.hpp"

namespace pavrel::testing {

// A link at `link` to the file `target`, which need not exist.
std::expected<void, IoError> make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);

// A link at `link` to the folder `target` (absolute); on Windows a junction.
std::expected<void, IoError> make_folder_link(const std::filesystem::path& target,
                                              const std::filesystem::path& link);

// Whose time a link's path sets: what the link leads to, or the link's own
// (which Windows reports for the link itself where POSIX follows it).
enum class TimeOf { target, link };

// Sets the last write time of a file or a folder.
std::expected<void, IoError> set_last_write_time(const std::filesystem::path& path,
                                                 std::filesystem::file_time_type time, TimeOf of = TimeOf::target);

}  // namespace pavrel::testing
