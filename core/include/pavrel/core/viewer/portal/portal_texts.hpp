#pragma once
// The texts a portal window shows of its own: its title, why input was
// refused, and the hint for a window on another Space.

#include <string>
#include <string_view>

#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

// "{title} — {computer}", the application's name standing in for an empty
// title.
std::string portal_window_title(const RemoteWindow& window, std::string_view computer_name);

std::string input_refusal_text(InputRefusal refusal, std::string_view app_name, std::string_view computer_name);

std::string other_space_text(std::string_view computer_name);

}  // namespace pavrel
