#include "pavrel/proto/window_records.hpp"

namespace pavrel {

std::string_view platform_text(Platform platform) {
  switch (platform) {
    case Platform::macOS: return "macOS";
    case Platform::windows: return "windows";
    case Platform::linux: return "linux";
    case Platform::other: return "other";
  }
  return "other";
}

Platform platform_from_text(std::string_view text) {
  if (text == "macOS") return Platform::macOS;
  if (text == "windows") return Platform::windows;
  if (text == "linux") return Platform::linux;
  return Platform::other;
}

}  // namespace pavrel
