#pragma once
// One input action performed in a portal, and the host's reasons for not
// delivering one.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "pavrel/base/tagged_variant.hpp"

namespace pavrel {

// A position in the remote window, from its top-left corner, x to the right
// and y downwards, in the units of the window's frame.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// Width first.
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// Travels as one unsigned byte; every value other than 0 and 1 reads as Middle.
enum class MouseButton : std::uint8_t {
  Left = 0,
  Right = 1,
  Middle = 2,
};

// The modifier state as a bit set; no other bit is defined.
struct Modifiers {
  static constexpr std::uint32_t Shift = 1;
  static constexpr std::uint32_t Control = 2;
  static constexpr std::uint32_t Alt = 4;
  static constexpr std::uint32_t Command = 8;
  static constexpr std::uint32_t CapsLock = 16;

  std::uint32_t bits = 0;

  [[nodiscard]] bool has(std::uint32_t bit) const { return (bits & bit) != 0; }
  bool operator==(const Modifiers&) const = default;
};

// USB HID usages (Keyboard/Keypad page) that take part in modifier state.
inline constexpr std::uint16_t kUsageCapsLock = 57;
inline constexpr std::uint16_t kUsageFirstModifier = 224;  // left Control
inline constexpr std::uint16_t kUsageLastModifier = 231;   // right GUI

struct InputEventKinds {
  struct MouseMove {
    Point at;
    Modifiers modifiers;
    bool operator==(const MouseMove&) const = default;
  };
  struct MouseDown {
    MouseButton button = MouseButton::Left;
    Point at;
    std::int64_t clickCount = 1;
    Modifiers modifiers;
    bool operator==(const MouseDown&) const = default;
  };
  struct MouseUp {
    MouseButton button = MouseButton::Left;
    Point at;
    std::int64_t clickCount = 1;
    Modifiers modifiers;
    bool operator==(const MouseUp&) const = default;
  };
  struct MouseDrag {
    MouseButton button = MouseButton::Left;
    Point at;
    Modifiers modifiers;
    bool operator==(const MouseDrag&) const = default;
  };
  // Positive deltaY scrolls up, positive deltaX scrolls left; a unit is one
  // wheel notch, or a fortieth of one when precise.
  struct Scroll {
    Point at;
    double deltaX = 0;
    double deltaY = 0;
    bool precise = false;
    Modifiers modifiers;
    bool operator==(const Scroll&) const = default;
  };
  struct Key {
    std::uint16_t usage = 0;
    bool down = false;
    bool isRepeat = false;
    Modifiers modifiers;
    bool operator==(const Key&) const = default;
  };
  // A modifier key or Caps Lock; modifiers is the whole state after the change.
  struct FlagsChanged {
    std::uint16_t usage = 0;
    Modifiers modifiers;
    bool operator==(const FlagsChanged&) const = default;
  };
  using Variant = std::variant<MouseMove, MouseDown, MouseUp, MouseDrag, Scroll, Key, FlagsChanged>;
};

class InputEvent : public TaggedVariant<InputEventKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

enum class InputRefusal : std::uint8_t {
  covered = 0,
  onOtherSpace = 1,
  elevated = 2,
};

// "Covered", "OnOtherSpace" or "Elevated": the form used in log lines.
std::string_view input_refusal_display_name(InputRefusal refusal);

}  // namespace pavrel
