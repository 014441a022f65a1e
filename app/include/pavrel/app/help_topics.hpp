#pragma once
// Help topics: a short text naming one section of the Help page, carried
// into the page's address and its "help-topic" event only when it is made
// of lower-case letters, digits and "-".

#include <optional>
#include <string>
#include <string_view>

namespace pavrel::app {

inline constexpr std::string_view kHelpTopicEvent = "help-topic";
// The privacy page that open_privacy opens: fixed, never from a page.
inline constexpr std::string_view kPrivacyUrl = "https://pavrel.app/privacy";

bool valid_help_topic(std::string_view topic);

// "help.html#" and the topic when it is given and valid; "help.html" else.
std::string help_url(const std::optional<std::string>& topic);

}  // namespace pavrel::app
