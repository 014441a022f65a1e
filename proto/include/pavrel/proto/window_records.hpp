#pragma once
// The records with which two computers greet each other and with which a
// host describes what it shares: Hello, Platform, RemoteWindow,
// RemoteDisplay and the Rect they use. Plain values that own their texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pavrel {

// Origin (top-left corner) and size, in device-independent units.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

enum class Platform : std::uint8_t {
  macOS,
  windows,
  linux,
  other,
};

// "macOS", "windows", "linux" or "other".
std::string_view platform_text(Platform platform);
// Every text other than the first three names reads as other.
Platform platform_from_text(std::string_view text);

inline constexpr std::uint32_t kProtocolVersion = 18;

struct Hello {
  std::uint32_t protocolVersion = kProtocolVersion;
  std::string machineName;
  std::string machineID;
  Platform platform = Platform::other;
  std::vector<std::string> capabilities;
  bool operator==(const Hello&) const = default;
};

struct RemoteWindow {
  std::uint32_t id = 0;
  std::string title;
  std::string appName;
  std::string bundleID;
  std::int32_t pid = 0;
  Rect frame;
  std::int64_t layer = 0;
  bool isOnScreen = false;
  bool isOnOtherSpace = false;
  bool operator==(const RemoteWindow&) const = default;
};

struct RemoteDisplay {
  std::uint32_t id = 0;
  std::string name;
  Rect frame;
  double scale = 1.0;
  bool operator==(const RemoteDisplay&) const = default;
};

}  // namespace pavrel
