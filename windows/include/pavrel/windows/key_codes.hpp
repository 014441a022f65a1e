#pragma once
// The keyboard table between USB HID usages (the key codes on the wire) and
// PC scan codes (set-1 make codes, with the extended prefix as a flag). The
// host injects keys by scan code; a portal reads the scan code of a key the
// user pressed and sends its usage.

#include <cstdint>
#include <optional>

namespace pavrel::win {

struct ScanCode {
  std::uint16_t code = 0;
  bool extended = false;
  bool operator==(const ScanCode&) const = default;
};

// The key's scan code; none for a usage this system does not type (Pause
// among them: it has no make code of its own).
std::optional<ScanCode> hid_usage_to_scan_code(std::uint16_t usage);

// The usage that types this scan code; where two usages share a code the
// lower one answers. Num Lock is answered with or without the extended flag,
// since keyboards report it both ways.
std::optional<std::uint16_t> scan_code_to_hid_usage(std::uint16_t scan, bool extended);

}  // namespace pavrel::win
