#include "pavrel/windows/portal_window_decisions.hpp"

#include <limits>

#include "pavrel/windows/key_codes.hpp"

namespace pavrel::win {
namespace {

constexpr std::uint32_t kKeyDown = 0x0100;
constexpr std::uint32_t kKeyUp = 0x0101;
constexpr std::uint32_t kSysKeyDown = 0x0104;
constexpr std::uint32_t kSysKeyUp = 0x0105;

constexpr std::uint32_t kPause = 0x13;
constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kInsert = 0x2D;
constexpr std::uint32_t kV = 0x56;
constexpr std::uint32_t kF4 = 0x73;

// Shift, Control, Alt and Windows; Caps Lock is no modifier of a shortcut.
constexpr std::uint32_t kShortcutBits = Modifiers::Shift | Modifiers::Control | Modifiers::Alt | Modifiers::Command;

}  // namespace

KeyDecision decide_key_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam,
                               Modifiers modifiers) {
  const bool down = message == kKeyDown || message == kSysKeyDown;
  if (!down && message != kKeyUp && message != kSysKeyUp) return {};
  const auto virtual_key = static_cast<std::uint32_t>(wparam);
  if (virtual_key == kPause) return {};
  if (down && virtual_key == kSpace && (modifiers.bits & kShortcutBits) == Modifiers::Alt) {
    return KeyDecision{KeyRoute::ShowMenu, {}};
  }
  if (down && virtual_key == kF4 && modifiers.has(Modifiers::Alt)) return KeyDecision{KeyRoute::Close, {}};

  const auto bits = static_cast<std::uintptr_t>(lparam);
  const auto scan = static_cast<std::uint16_t>((bits >> 16) & 0xFF);
  const bool extended = ((bits >> 24) & 1) != 0;
  const std::optional<std::uint16_t> usage = scan_code_to_hid_usage(scan, extended);
  if (!usage) return {};
  PortalKey key;
  key.virtual_key = virtual_key;
  key.modifiers = modifiers;
  key.usage = *usage;
  key.down = down;
  key.repeat = down && ((bits >> 30) & 1) != 0;
  key.is_v = virtual_key == kV;
  key.is_insert = virtual_key == kInsert;
  return KeyDecision{KeyRoute::Send, key};
}

PasteKey paste_key(const PortalKey& key) {
  if (!key.down || key.repeat) return PasteKey::None;
  const std::uint32_t held = key.modifiers.bits & kShortcutBits;
  if (key.is_v && held == Modifiers::Control) return PasteKey::ControlV;
  if (key.is_insert && held == Modifiers::Shift) return PasteKey::ShiftInsert;
  return PasteKey::None;
}

std::optional<PortalStatus> next_portal_status(const std::optional<PortalStatus>& current, const PortalEvent& event) {
  if (event.is<PortalEventKinds::ConnectionLost>()) return PortalStatus{PortalStatusKinds::Reconnecting{}};
  if (event.is<PortalEventKinds::HostLocked>()) return PortalStatus{PortalStatusKinds::Locked{}};
  if (!current) return std::nullopt;
  if (event.is<PortalEventKinds::StreamOpened>() &&
      (current->is<PortalStatusKinds::Reconnecting>() || current->is<PortalStatusKinds::Locked>())) {
    return std::nullopt;
  }
  return current;
}

bool frame_size_changed(const Rect& before, const Rect& after) {
  return !(before.width == after.width) || !(before.height == after.height);
}

std::uint32_t notice_timer_ms(std::chrono::nanoseconds shows_for) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(shows_for).count();
  if (ms <= 0) return 0;
  if (ms >= std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

std::int32_t wheel_distance(std::uintptr_t wparam) { return static_cast<std::int16_t>((wparam >> 16) & 0xFFFF); }

bool inside_client(std::int32_t x, std::int32_t y, std::int32_t client_width, std::int32_t client_height) {
  return x >= 0 && x < client_width && y >= 0 && y < client_height;
}

}  // namespace pavrel::win
