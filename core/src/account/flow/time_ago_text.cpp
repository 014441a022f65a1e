#include "pavrel/core/account/flow/time_ago_text.hpp"

namespace pavrel {

std::string time_ago_text(std::uint64_t then, std::uint64_t now) {
  const std::uint64_t elapsed = then > now ? 0 : now - then;
  if (elapsed < 60) return "just now";
  std::uint64_t count = 0;
  const char* unit = "";
  if (elapsed < 3'600) {
    count = elapsed / 60;
    unit = "minute";
  } else if (elapsed < 86'400) {
    count = elapsed / 3'600;
    unit = "hour";
  } else {
    count = elapsed / 86'400;
    unit = "day";
  }
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + " ago";
}

}  // namespace pavrel
