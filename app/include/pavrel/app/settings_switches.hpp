#pragma once
// The Settings page's switches: each sets its field under "settings" and
// writes the whole file, then applies the change (a restart of sharing,
// the power request, the registry's Run value).

#include <expected>
#include <string>
#include <string_view>

namespace pavrel::app {

struct App;

void set_sharing(App& app, bool on);
void set_swap(App& app, bool on);
void set_allow_web(App& app, bool on);
void set_stay_awake(App& app, bool on);
// The registry first; the text the page shows when it refuses or the
// file cannot be written.
std::expected<void, std::string> set_start_at_sign_in(App& app, bool on);

// "Sharing was turned off on {}." and "Sharing restarted on {}."
std::string sharing_turned_off_reason(std::string_view name);
std::string sharing_restarted_reason(std::string_view name);

}  // namespace pavrel::app
