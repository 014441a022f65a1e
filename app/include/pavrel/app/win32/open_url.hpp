#pragma once
// Opening an address in the user's default browser: the system folder's
// rundll32.exe with "url.dll,FileProtocolHandler" and the address, not
// waited for. By its full path: a bare name would be looked up in this
// program's own folder first.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pavrel::app::win32 {

std::expected<void, std::string> open_url(std::string_view address);

// The same with another program in rundll32's place (the tests' recording
// peer); "Couldn't open {}: {}" when it cannot be started.
std::expected<void, std::string> open_url_with(const std::filesystem::path& program, std::string_view address);

}  // namespace pavrel::app::win32
