#pragma once
// The "last seen" phrase the app shows for a computer.

#include <cstdint>
#include <string>

namespace pavrel {

// "just now" below a minute, else whole minutes, hours or days rounded down
// ("1 minute ago", "23 hours ago", "2 days ago"). A `then` later than `now`
// (clocks that disagree) reads as "just now".
std::string time_ago_text(std::uint64_t then, std::uint64_t now);

}  // namespace pavrel
