#pragma once
// Everything the pages do to the account: one step, by its exact name, on
// the account flow, then the app's view of the account refreshed and the
// worker woken, whatever the step's outcome. Also the computer named in a
// page, resolved by its key text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/proto/account_entry.hpp"

namespace pavrel::app {

struct App;

inline constexpr const char* kNoDeviceKeyText =
    "Pavrel can't read this computer's key, so it can't connect. Quit Pavrel and open it again.";
inline constexpr const char* kNotListedText = "That computer isn't listed now.";

// Blocks for the service calls of the step and of the refresh.
std::expected<void, std::string> run_account_step(App& app, std::string_view step, std::optional<std::string> value,
                                                  std::optional<bool> marketing);
// The signing key whose key text is the value byte for byte: first among
// the computers answering this computer's own request to join, then among
// the account's listed computers.
std::expected<Key32, std::string> find_listed_computer(App& app, std::string_view value);

}  // namespace pavrel::app
