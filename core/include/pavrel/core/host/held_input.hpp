#pragma once
// What a viewer holds down in one stream: keys, modifier keys, mouse buttons
// and the last pointer position, kept from the events the host injected, so
// that nothing stays stuck down on this computer when the stream ends.
//
// Everything here is a plain function over plain values; the session thread
// alone owns a stream's record.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

struct HeldInput {
  std::vector<std::uint16_t> keys;           // key events, in the order they went down
  std::vector<std::uint16_t> modifier_keys;  // usages 224..231, in the order they went down
  std::vector<MouseButton> buttons;          // in the order they went down
  Point position;                            // the latest pointer event's position

  // The left button after a drag left the portal with it: the drag was
  // caught, so the end of the stream must not release the button again.
  void forget_button(MouseButton button);

  // The union of the bits of the held modifier keys.
  [[nodiscard]] std::uint32_t modifier_state() const;

  [[nodiscard]] bool empty() const { return keys.empty() && modifier_keys.empty() && buttons.empty(); }
  bool operator==(const HeldInput&) const = default;
};

// The modifier bit of a modifier key (224..231), 0 for any other usage.
std::uint32_t modifier_bit_of_usage(std::uint16_t usage);

// Records one event that the backend accepted.
void track_held_input(HeldInput& held, const InputEvent& event);

// The flagsChanged events, pressing or releasing one key at a time, that
// bring the held modifier keys in line with `wanted` (Shift, Control, Alt,
// Command, in that order). Each event carries the state after its own
// change. The record is not changed: the events change it when they are
// injected and tracked.
std::vector<InputEvent> align_modifiers(const HeldInput& held, std::uint32_t wanted);

// The same event with Control and Command exchanged, in its modifier bits
// and, for key and flagsChanged, in its usage.
InputEvent swap_command_and_control(const InputEvent& event);

// Whether a session exchanges Control and Command: the user's setting is on
// and exactly one of the two computers is a Mac.
bool swap_applies(bool setting, Platform host, Platform viewer);

// The events that let go of everything held, in this order: key releases,
// then modifier key releases, then button releases at the last position,
// each list in held order. Empties the record's lists.
std::vector<InputEvent> release_held_events(HeldInput& held);

// Delivers one input event for a stream whose window exists and is not
// locked: swaps when asked, aligns the modifier keys before a key press,
// injects and tracks what was accepted. `inject` answers nothing when the
// event was accepted, or the refusal. A refused alignment event is dropped
// silently (the record is unchanged, so the next press tries again); the
// refusal of the event itself is returned for the caller to report.
using InjectInput = std::function<std::optional<InputRefusal>(const InputEvent&)>;
std::optional<InputRefusal> deliver_input(HeldInput& held, const InputEvent& event, bool swap,
                                          const InjectInput& inject);

}  // namespace pavrel
