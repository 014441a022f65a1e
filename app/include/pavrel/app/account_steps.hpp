#pragma once
// Everything the pages do to the account: one step, by its exact name, on
// the account flow, then the app's view of the account refreshed and the
// worker woken, whatever the step's outcome. Also the computer named in a
// page, resolved by its key text, and opening a computer's window.

#include <cstdint>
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
// Asks the join window to close, when the program around the app is there.
void close_join_window(App& app);
// Passed to viewing when it runs; nothing is reported back.
void open_computer_window(App& app, const std::string& key, std::uint32_t window);

}  // namespace pavrel::app
