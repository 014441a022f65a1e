#pragma once
// The decisions of a portal window's procedure that need no window: what a
// key message is (the portal's own menu or close, a key for the host, or
// nothing), which presses are pastes, what the connection banner becomes on
// each event from the host, when a reported window size resizes the
// portal, and the raw words of mouse and wheel messages.

#include <chrono>
#include <cstdint>
#include <optional>

#include "pavrel/core/viewer/link/portal_event.hpp"
#include "pavrel/core/viewer/portal/portal_status.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel::win {

// One key message, decoded.
struct PortalKey {
  std::uint32_t virtual_key = 0;
  Modifiers modifiers;
  std::uint16_t usage = 0;  // HID usage, from the scan code
  bool down = false;
  bool repeat = false;  // a press whose key was already down
  bool is_v = false;
  bool is_insert = false;
  bool operator==(const PortalKey&) const = default;
};

enum class KeyRoute : std::uint8_t {
  Ignore,    // Pause, a key without a usage, or no key message
  ShowMenu,  // Alt+Space with Alt alone: the portal's own system menu
  Close,     // Alt+F4, whatever else is down: closes the portal, not the remote
             // window
  Send,      // to the host, through the paste handling
};

struct KeyDecision {
  KeyRoute route = KeyRoute::Ignore;
  PortalKey key;  // with Send
  bool operator==(const KeyDecision&) const = default;
};

// `message` is one of the four key messages; `modifiers` is the key state
// read when the message is handled.
KeyDecision decide_key_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam, Modifiers modifiers);

enum class PasteKey : std::uint8_t { None, ControlV, ShiftInsert };

// A fresh press of Control+V (Control without Alt, Shift or Windows) or of
// Shift+Insert (Shift alone).
PasteKey paste_key(const PortalKey& key);

// The banner after an event: a host that reopens the stream ends the lost
// and locked banners but not the first connection's (which waits for a
// picture) or a failure's; a lost connection or a locked host always shows.
std::optional<PortalStatus> next_portal_status(const std::optional<PortalStatus>& current, const PortalEvent& event);

// Whether a reported frame has another size (a side that is not a number
// counts as changed).
bool frame_size_changed(const Rect& before, const Rect& after);

// The notice timer's period in whole milliseconds.
std::uint32_t notice_timer_ms(std::chrono::nanoseconds shows_for);

// The signed wheel distance in a wheel message's wParam (its high word).
std::int32_t wheel_distance(std::uintptr_t wparam);

// Whether a client point (signed 16-bit words) lies inside the client area.
bool inside_client(std::int32_t x, std::int32_t y, std::int32_t client_width, std::int32_t client_height);

}  // namespace pavrel::win
