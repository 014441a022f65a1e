#include "pavrel/core/host/held_input.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

namespace pavrel {
namespace {

template <class T>
void remove_value(std::vector<T>& list, T value) {
  // Order of the other entries is kept; the lists never hold duplicates,
  // but erasing every match keeps that true even for a hand-made record.
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

bool is_modifier_key(std::uint16_t usage) {
  return usage >= kUsageFirstModifier && usage <= kUsageLastModifier;
}

std::uint32_t swap_bits(std::uint32_t m) {
  const std::uint32_t cleared = m & ~(Modifiers::Control | Modifiers::Command);
  return cleared | ((m & Modifiers::Command) != 0 ? Modifiers::Control : 0) |
         ((m & Modifiers::Control) != 0 ? Modifiers::Command : 0);
}

std::uint16_t swap_usage(std::uint16_t usage) {
  switch (usage) {
    case 224: return 227;
    case 227: return 224;
    case 228: return 231;
    case 231: return 228;
    default: return usage;
  }
}

struct ModifierKeys {
  std::uint32_t bit;
  std::uint16_t left;
  std::uint16_t right;
};

// The order in which alignment considers the modifiers.
constexpr std::array<ModifierKeys, 4> kAlignOrder{{
    {Modifiers::Shift, 225, 229},
    {Modifiers::Control, 224, 228},
    {Modifiers::Alt, 226, 230},
    {Modifiers::Command, 227, 231},
}};

}  // namespace

std::uint32_t modifier_bit_of_usage(std::uint16_t usage) {
  switch (usage) {
    case 224: case 228: return Modifiers::Control;
    case 225: case 229: return Modifiers::Shift;
    case 226: case 230: return Modifiers::Alt;
    case 227: case 231: return Modifiers::Command;
    default: return 0;
  }
}

void HeldInput::forget_button(MouseButton button) { remove_value(buttons, button); }

std::uint32_t HeldInput::modifier_state() const {
  std::uint32_t state = 0;
  for (const auto usage : modifier_keys) state |= modifier_bit_of_usage(usage);
  return state;
}

void track_held_input(HeldInput& held, const InputEvent& event) {
  std::visit(
      [&held](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, InputEvent::MouseDown>) {
          held.position = e.at;
          remove_value(held.buttons, e.button);
          held.buttons.push_back(e.button);
        } else if constexpr (std::is_same_v<E, InputEvent::MouseUp>) {
          held.position = e.at;
          remove_value(held.buttons, e.button);
        } else if constexpr (std::is_same_v<E, InputEvent::MouseMove> ||
                             std::is_same_v<E, InputEvent::MouseDrag> ||
                             std::is_same_v<E, InputEvent::Scroll>) {
          held.position = e.at;
        } else if constexpr (std::is_same_v<E, InputEvent::Key>) {
          // Whatever the usage: a viewer that sends a modifier key as a key
          // event still gets it released.
          remove_value(held.keys, e.usage);
          if (e.down) held.keys.push_back(e.usage);
        } else if constexpr (std::is_same_v<E, InputEvent::FlagsChanged>) {
          if (!is_modifier_key(e.usage)) return;  // Caps Lock is a toggle, never held
          remove_value(held.modifier_keys, e.usage);
          if (e.modifiers.has(modifier_bit_of_usage(e.usage))) held.modifier_keys.push_back(e.usage);
        }
      },
      event.value());
}

std::vector<InputEvent> align_modifiers(const HeldInput& held, std::uint32_t wanted) {
  std::vector<InputEvent> events;
  std::uint32_t m = held.modifier_state();
  for (const auto& mod : kAlignOrder) {
    const auto first_held = std::find_if(held.modifier_keys.begin(), held.modifier_keys.end(),
                                         [&mod](std::uint16_t u) { return u == mod.left || u == mod.right; });
    const bool is_held = first_held != held.modifier_keys.end();
    const bool is_wanted = (wanted & mod.bit) != 0;
    if (is_wanted && !is_held) {
      m |= mod.bit;
      events.emplace_back(InputEvent::FlagsChanged{mod.left, Modifiers{m}});
    } else if (!is_wanted && is_held) {
      m &= ~mod.bit;
      events.emplace_back(InputEvent::FlagsChanged{*first_held, Modifiers{m}});
    }
  }
  return events;
}

InputEvent swap_command_and_control(const InputEvent& event) {
  return std::visit(
      [](auto e) -> InputEvent {
        using E = std::decay_t<decltype(e)>;
        e.modifiers.bits = swap_bits(e.modifiers.bits);
        if constexpr (std::is_same_v<E, InputEvent::Key> || std::is_same_v<E, InputEvent::FlagsChanged>) {
          e.usage = swap_usage(e.usage);
        }
        return InputEvent(e);
      },
      event.value());
}

bool swap_applies(bool setting, Platform host, Platform viewer) {
  return setting && ((host == Platform::macOS) != (viewer == Platform::macOS));
}

std::vector<InputEvent> release_held_events(HeldInput& held) {
  std::vector<InputEvent> events;
  events.reserve(held.keys.size() + held.modifier_keys.size() + held.buttons.size());
  for (const auto usage : held.keys) {
    events.emplace_back(InputEvent::Key{usage, false, false, Modifiers{0}});
  }
  for (const auto usage : held.modifier_keys) {
    events.emplace_back(InputEvent::FlagsChanged{usage, Modifiers{0}});
  }
  for (const auto button : held.buttons) {
    events.emplace_back(InputEvent::MouseUp{button, held.position, 1, Modifiers{0}});
  }
  held.keys.clear();
  held.modifier_keys.clear();
  held.buttons.clear();
  return events;
}

std::optional<InputRefusal> deliver_input(HeldInput& held, const InputEvent& event, bool swap,
                                          const InjectInput& inject) {
  const InputEvent delivered = swap ? swap_command_and_control(event) : event;
  if (const auto* key = delivered.get_if<InputEvent::Key>();
      key != nullptr && key->down && !is_modifier_key(key->usage)) {
    for (const auto& align : align_modifiers(held, key->modifiers.bits)) {
      if (!inject(align)) track_held_input(held, align);
    }
  }
  auto refusal = inject(delivered);
  if (!refusal) track_held_input(held, delivered);
  return refusal;
}

}  // namespace pavrel
