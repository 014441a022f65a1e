#pragma once
// One record of injected input, as the system's input call takes it: a
// pointer record with absolute coordinates or a keyboard record by scan
// code. A plain value, so that what would be injected can be compared.

#include <cstdint>

namespace pavrel::win {

// Pointer flags (dwFlags of a mouse record).
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseHorizontalWheel = 0x1000;
inline constexpr std::uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;

// Keyboard flags (dwFlags of a keyboard record).
inline constexpr std::uint32_t kKeyExtended = 0x0001;
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyScanCode = 0x0008;

struct InputRecord {
  enum class Kind : std::uint8_t { mouse, keyboard };
  Kind kind = Kind::mouse;
  // Pointer records: the absolute position, and the wheel amount.
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t mouse_data = 0;
  // Keyboard records: the scan code (the virtual key is always 0).
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  bool operator==(const InputRecord&) const = default;
};

}  // namespace pavrel::win
