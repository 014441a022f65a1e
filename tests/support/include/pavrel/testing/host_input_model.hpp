#pragma once
// What a host believes held, as its input streams track what a portal sends,
// and its drag catcher: when it answers a drag with files or a refusal it lets
// the left button go itself. Used as the sink of a PortalInput to check that
// nothing stays held on the host and that no release comes without its press.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pavrel/core/viewer/portal/input_sink.hpp"
#include "pavrel/core/viewer/portal/portal_input.hpp"

namespace pavrel::testing {

class HostInputModel final : public InputSink {
 public:
  void send_input(const InputEvent& event) override {
    using K = InputEventKinds;
    if (const auto* key = event.get_if<K::Key>()) {
      if (key->down) {
        if (std::find(keys.begin(), keys.end(), key->usage) == keys.end()) keys.push_back(key->usage);
      } else {
        std::erase(keys, key->usage);
      }
    } else if (const auto* flags = event.get_if<K::FlagsChanged>()) {
      const std::uint32_t bit = modifier_bit(flags->usage);
      if (bit != 0) {
        std::erase(modifiers, flags->usage);
        if (flags->modifiers.has(bit)) modifiers.push_back(flags->usage);
      }
    } else if (const auto* down = event.get_if<K::MouseDown>()) {
      if (!holds(down->button)) buttons.push_back(down->button);
      pressed_since_exit = true;
    } else if (const auto* up = event.get_if<K::MouseUp>()) {
      if (holds(up->button)) {
        std::erase(buttons, up->button);
      } else {
        ++stray_releases;
      }
    }
  }

  void drag_exited() override {
    ++drag_exits;
    // A second exit without a press or an answer in between is one exit
    // reported twice.
    if (drag_waiting && !pressed_since_exit) ++repeated_exits;
    drag_waiting = true;
    pressed_since_exit = false;
  }

  DragFetch drag_fetch() override {
    return [this](const std::string&, const std::vector<OfferedFile>&) {
      ++fetches;
      return TransferResult(TransferResult::Done{});
    };
  }

  // Whether the catcher can answer the drag it was told of now.
  [[nodiscard]] bool can_answer() const { return drag_waiting && !pressed_since_exit; }

  // The catcher's answer; a drag whose button is no longer down on the host
  // has ended without files.
  DragAnswer answer(DragAnswer wanted) {
    drag_waiting = false;
    if (!holds(MouseButton::Left)) return DragAnswer::NotFiles{};
    if (!wanted.is<DragAnswer::NotFiles>()) std::erase(buttons, MouseButton::Left);
    return wanted;
  }

  [[nodiscard]] bool holds(MouseButton button) const {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
  }
  [[nodiscard]] bool holds_nothing() const { return keys.empty() && modifiers.empty() && buttons.empty(); }

  std::vector<std::uint16_t> keys;
  std::vector<std::uint16_t> modifiers;
  std::vector<MouseButton> buttons;
  int stray_releases = 0;
  int drag_exits = 0;
  int repeated_exits = 0;
  int fetches = 0;
  bool drag_waiting = false;
  bool pressed_since_exit = false;
};

}  // namespace pavrel::testing
