#pragma once
// Where the account service lives, and which base URLs may carry a session
// token and a sign-in code.

#include <optional>
#include <string>
#include <string_view>

namespace pavrel {

// The built-in service; its host is kServiceHostName.
inline constexpr std::string_view kBuiltInServiceUrl = "https://account.pavrel.app";

// PAVREL_SERVICE_URL when it is set, valid UTF-8 and not empty; otherwise
// the built-in URL. Returned unchanged.
std::string service_base_url();
// The same rule over the variable's value as bytes (none: unset).
std::string service_base_url_from(const std::optional<std::string>& value);

// The URL schemes a request to this base URL may use: "https" for an https
// URL, "http" for a plain URL whose host is loopback (127.0.0.0/8, ::1,
// localhost), and empty for anything else: then every request is refused
// before anything is sent, so that no token or code travels in the clear.
std::string allowed_service_scheme(std::string_view base_url);

// Every trailing "/" removed.
std::string trim_trailing_slashes(std::string_view url);

}  // namespace pavrel
