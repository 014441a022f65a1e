#include "pavrel/windows/input_plan.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <variant>

#include "pavrel/windows/key_codes.hpp"

namespace pavrel::win {
namespace {

constexpr std::uint32_t kPointerFlags = kMouseAbsolute | kMouseVirtualDesk;
constexpr ScanCode kCapsLock{0x3A, false};

std::int32_t clamp_to_int32(double value) {
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

std::int32_t clamp_to_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::int32_t> amount(double delta, bool precise, bool negate) {
  if (std::isnan(delta) || delta == 0) return std::nullopt;
  const double rounded = std::round(delta * (precise ? 3.0 : 120.0));
  return clamp_to_int32(negate ? -rounded : rounded);
}

std::uint32_t button_down_flag(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return kMouseLeftDown;
    case MouseButton::Right: return kMouseRightDown;
    default: return kMouseMiddleDown;
  }
}

std::uint32_t button_up_flag(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return kMouseLeftUp;
    case MouseButton::Right: return kMouseRightUp;
    default: return kMouseMiddleUp;
  }
}

InputRecord key_record(ScanCode code, bool down) {
  InputRecord record;
  record.kind = InputRecord::Kind::keyboard;
  record.scan = code.code;
  record.flags = kKeyScanCode | (code.extended ? kKeyExtended : 0u) | (down ? 0u : kKeyUp);
  return record;
}

// The modifier bit that a modifier key's usage stands for.
std::optional<std::uint32_t> modifier_bit(std::uint16_t usage) {
  switch (usage) {
    case 224: case 228: return Modifiers::Control;
    case 225: case 229: return Modifiers::Shift;
    case 226: case 230: return Modifiers::Alt;
    case 227: case 231: return Modifiers::Command;
    default: return std::nullopt;
  }
}

class Injection {
 public:
  Injection(InputDesk& desk, Guarded<RefusedPresses>& presses, WindowId window)
      : desk_(desk), presses_(presses), window_(window) {}

  std::optional<InputRefusal> operator()(const InputEvent::MouseMove& e) {
    send({move(map(e.at))});
    return std::nullopt;
  }

  std::optional<InputRefusal> operator()(const InputEvent::MouseDown& e) {
    if (is_elevated(desk_, desk_.window_process(window_))) return refuse_press(InputRefusal::elevated);
    const ScreenPoint point = map(e.at);
    if (!desk_.window_at_belongs_to(window_, point) && !uncovered_after_bringing_forward(point)) {
      return refuse_press(InputRefusal::covered);
    }
    presses_.with([&](RefusedPresses& set) { set.erase(window_); });
    send({move(point), pointer(point, button_down_flag(e.button))});
    return std::nullopt;
  }

  std::optional<InputRefusal> operator()(const InputEvent::MouseUp& e) {
    if (press_was_refused()) return std::nullopt;
    const ScreenPoint point = map(e.at);
    send({move(point), pointer(point, button_up_flag(e.button))});
    return std::nullopt;
  }

  std::optional<InputRefusal> operator()(const InputEvent::MouseDrag& e) {
    if (press_was_refused()) return std::nullopt;
    send({move(map(e.at))});
    return std::nullopt;
  }

  std::optional<InputRefusal> operator()(const InputEvent::Scroll& e) {
    const ScreenPoint point = map(e.at);
    // Scrolling what covers the window would be wrong, and a refusal for
    // every notch would be noise: it is dropped quietly.
    if (!desk_.window_at_belongs_to(window_, point)) return std::nullopt;
    std::array<InputRecord, 3> records{move(point)};
    std::size_t count = 1;
    if (const auto vertical = wheel_amount(e.deltaY, e.precise)) {
      records[count++] = pointer(point, kMouseWheel, *vertical);
    }
    if (const auto horizontal = horizontal_wheel_amount(e.deltaX, e.precise)) {
      records[count++] = pointer(point, kMouseHorizontalWheel, *horizontal);
    }
    desk_.send(std::span<const InputRecord>(records.data(), count));
    return std::nullopt;
  }

  std::optional<InputRefusal> operator()(const InputEvent::Key& e) {
    if (!e.down) {
      // No test at all: a release always reaches the system.
      if (const auto code = hid_usage_to_scan_code(e.usage)) send({key_record(*code, false)});
      return std::nullopt;
    }
    if (is_elevated(desk_, desk_.window_process(window_))) return InputRefusal::elevated;
    if (!holds_foreground()) return InputRefusal::covered;
    if (const auto code = hid_usage_to_scan_code(e.usage)) send({key_record(*code, true)});
    return std::nullopt;
  }

  std::optional<InputRefusal> operator()(const InputEvent::FlagsChanged& e) {
    if (e.usage == kUsageCapsLock) {
      // Each change toggles once, whatever the viewer's bits say: the
      // viewer's Caps Lock changed, so the host's changes with it.
      send({key_record(kCapsLock, true), key_record(kCapsLock, false)});
      return std::nullopt;
    }
    const auto bit = modifier_bit(e.usage);
    const auto code = hid_usage_to_scan_code(e.usage);
    if (!bit || !code) return std::nullopt;
    const bool down = e.modifiers.has(*bit);
    if (down && !holds_foreground()) return InputRefusal::covered;
    send({key_record(*code, down)});
    return std::nullopt;
  }

 private:
  ScreenPoint map(Point at) {
    if (!mapping_) mapping_ = Mapping{desk_.window_frame(window_), dpi_scale(desk_.window_dpi(window_))};
    return map_window_point(at, mapping_->frame, mapping_->scale);
  }

  // Every pointer record carries the point against the virtual screen as it
  // is at that moment.
  InputRecord pointer(ScreenPoint point, std::uint32_t flags, std::int32_t data = 0) {
    const AbsolutePoint absolute = absolute_point(point, desk_.virtual_screen());
    InputRecord record;
    record.kind = InputRecord::Kind::mouse;
    record.dx = clamp_to_int32(absolute.dx);
    record.dy = clamp_to_int32(absolute.dy);
    record.mouse_data = data;
    record.flags = kPointerFlags | flags;
    return record;
  }

  InputRecord move(ScreenPoint point) { return pointer(point, kMouseMove); }

  void send(std::initializer_list<InputRecord> records) {
    desk_.send(std::span<const InputRecord>(records.begin(), records.size()));
  }

  bool uncovered_after_bringing_forward(ScreenPoint point) {
    desk_.bring_forward(window_);
    const Clock::Instant deadline = desk_.now() + kForwardWait;
    if (desk_.window_at_belongs_to(window_, point)) return true;
    while (desk_.now() < deadline) {
      desk_.sleep(kForwardPoll);
      if (desk_.window_at_belongs_to(window_, point)) return true;
    }
    return false;
  }

  bool holds_foreground() {
    if (desk_.foreground_belongs_to(window_)) return true;
    desk_.bring_forward(window_);
    return wait_for_foreground(desk_, window_);
  }

  std::optional<InputRefusal> refuse_press(InputRefusal refusal) {
    presses_.with([&](RefusedPresses& set) { set.insert(window_); });
    return refusal;
  }

  bool press_was_refused() {
    return presses_.with([&](RefusedPresses& set) { return set.contains(window_); });
  }

  struct Mapping {
    FrameRect frame;
    double scale;
  };

  InputDesk& desk_;
  Guarded<RefusedPresses>& presses_;
  WindowId window_;
  std::optional<Mapping> mapping_;
};

}  // namespace

std::optional<std::int32_t> wheel_amount(double delta, bool precise) { return amount(delta, precise, false); }

std::optional<std::int32_t> horizontal_wheel_amount(double delta, bool precise) {
  return amount(delta, precise, true);
}

bool is_elevated(InputDesk& desk, std::uint32_t process) {
  const std::uint32_t own = own_integrity_level(desk.own_integrity_level());
  return is_more_trusted(own, desk.process_integrity(process));
}

bool wait_for_foreground(InputDesk& desk, WindowId window) {
  const Clock::Instant deadline = desk.now() + kForwardWait;
  while (true) {
    if (desk.foreground_belongs_to(window)) return true;
    if (desk.now() >= deadline) return false;
    desk.sleep(kForwardPoll);
  }
}

std::optional<InputRefusal> inject_input(InputDesk& desk, Guarded<RefusedPresses>& presses,
                                         const RemoteWindow& window, const InputEvent& event) {
  return std::visit(Injection(desk, presses, window.id), event.value());
}

}  // namespace pavrel::win
