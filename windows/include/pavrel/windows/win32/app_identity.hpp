#pragma once
// Which application a process is, when it started, and its icon, asked of
// Windows; the choices among the answers are app_info's. Nothing here
// fails: each answer falls back. Windows only.

#include <cstdint>
#include <optional>
#include <string>

#include "pavrel/proto/frame.hpp"
#include "pavrel/windows/app_info.hpp"

namespace pavrel::win {

AppInfo app_for_process(std::uint32_t process);

// The creation time as a 64-bit FILETIME value; 0 when it can't be read.
std::uint64_t process_start_time(std::uint32_t process);

// The AUMID's name in the shell's apps folder.
std::optional<std::string> shell_app_name(const std::string& aumid);
// The executable's version description.
std::optional<std::string> file_description(const std::string& path);

// PNG of the application's icon (256 × 256 or the nearest the shell has).
std::optional<Bytes> app_icon_png(const AppInfo& app);

}  // namespace pavrel::win
