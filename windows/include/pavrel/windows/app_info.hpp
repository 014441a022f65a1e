#pragma once
// Which application stands behind a window's process: a stable id (the
// AppUserModelID, else the executable's file name) and a name to show, with
// the rules that pick among what Windows could tell. Also the one picture
// conversion of application icons, from the bitmap's premultiplied BGRA to
// PNG. Nothing here fails: each answer falls back to the next.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pavrel/proto/frame.hpp"

namespace pavrel::win {

inline constexpr std::string_view kUnknownExecutable = "unknown.exe";

struct AppInfo {
  std::string id;    // the AUMID, else the executable's file name
  std::string name;  // the name to show
  std::optional<std::string> path;   // the executable's full path
  std::optional<std::string> aumid;  // the AppUserModelID
  bool operator==(const AppInfo&) const = default;
};

// The last component of a Windows path split at "\" (a trailing "\" is
// skipped); "unknown.exe" without a path.
std::string executable_file_name(const std::optional<std::string>& path);

// The file name up to its last "." (the whole name when it has none).
std::string file_stem(std::string_view file_name);

// True for a text that is empty or only white space (Unicode's).
bool is_blank(std::string_view text);

// The application from what could be read. `shell_name` is the AUMID's name
// in the shell's apps folder (none when there is no AUMID or the shell had
// none); `description` the executable's version description, which is used
// only without a shell name. A blank name becomes the file name's stem.
AppInfo app_info_from(std::optional<std::string> path, std::optional<std::string> aumid,
                      std::optional<std::string> shell_name, std::optional<std::string> description);

// The AUMID from the units a query wrote, `length` counting the terminating
// NUL: none unless the call succeeded with a length above 0.
std::optional<std::u16string> aumid_from_units(bool succeeded, std::u16string_view buffer, std::uint32_t length);

// The first entry of a "\VarFileInfo\Translation" value (little-endian
// language, then code page); none when it is shorter than 4 bytes.
struct VersionTranslation {
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
  bool operator==(const VersionTranslation&) const = default;
};
std::optional<VersionTranslation> first_translation(std::span<const std::uint8_t> value);

// "\StringFileInfo\" + language and code page as four lower-case
// hexadecimal digits each + "\FileDescription".
std::u16string description_query(const VersionTranslation& translation);

// The units of a version string value without its trailing NULs (the
// length a query gives counts the NUL).
std::u16string_view without_trailing_nuls(std::u16string_view units);

// An icon's 32-bit BGRA rows, top to bottom, premultiplied, as an 8-bit RGBA
// PNG. Pixels that all have alpha 0 count as opaque. None for a buffer
// shorter than width × height × 4 (checked in 64 bits), an empty size, or
// when encoding fails.
std::optional<Bytes> icon_pixels_to_png(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> pixels);

}  // namespace pavrel::win
