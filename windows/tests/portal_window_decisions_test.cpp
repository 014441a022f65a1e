#include "pavrel/windows/portal_window_decisions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace pavrel::win::portal_window_decisions_test {
namespace {

constexpr std::uint32_t kKeyDown = 0x0100;
constexpr std::uint32_t kKeyUp = 0x0101;
constexpr std::uint32_t kSysKeyDown = 0x0104;
constexpr std::uint32_t kSysKeyUp = 0x0105;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// lParam of a key message: scan code, extended flag, previous state.
std::intptr_t key_lparam(std::uint32_t scan, bool extended = false, bool was_down = false) {
  return static_cast<std::intptr_t>(1u | (scan << 16) | (extended ? 1u << 24 : 0u) | (was_down ? 1u << 30 : 0u));
}

Modifiers mods(std::uint32_t bits) { return Modifiers{bits}; }

TEST(PortalWindow, KeyMessagesRoute) {
  constexpr std::uint32_t S = Modifiers::Shift, C = Modifiers::Control, A = Modifiers::Alt, W = Modifiers::Command,
                          L = Modifiers::CapsLock;
  struct Case {
    const char* what;
    std::uint32_t message;
    std::uintptr_t vk;
    std::intptr_t lparam;
    std::uint32_t modifiers;
    KeyRoute route;
  };
  const std::vector<Case> cases{
      {"Alt+Space: the portal's menu", kSysKeyDown, 0x20, key_lparam(0x39), A, KeyRoute::ShowMenu},
      {"Alt+Space with Caps Lock on: still the menu", kSysKeyDown, 0x20, key_lparam(0x39), A | L, KeyRoute::ShowMenu},
      {"Ctrl+Alt+Space goes to the host", kSysKeyDown, 0x20, key_lparam(0x39), C | A, KeyRoute::Send},
      {"Alt+Space release goes to the host", kSysKeyUp, 0x20, key_lparam(0x39), A, KeyRoute::Send},
      {"Alt+F4 closes the portal", kSysKeyDown, 0x73, key_lparam(0x3E), A, KeyRoute::Close},
      {"Ctrl+Alt+Shift+Win+F4 closes too", kSysKeyDown, 0x73, key_lparam(0x3E), S | C | A | W, KeyRoute::Close},
      {"F4 alone goes to the host", kKeyDown, 0x73, key_lparam(0x3E), 0, KeyRoute::Send},
      {"Pause is ignored", kKeyDown, 0x13, key_lparam(0x45), 0, KeyRoute::Ignore},
      {"scan 0 (injected by key alone) is dropped", kKeyDown, 0x41, key_lparam(0), 0, KeyRoute::Ignore},
      {"not a key message", 0x0102, 0x41, key_lparam(0x1E), 0, KeyRoute::Ignore},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_key_message(c.message, c.vk, c.lparam, mods(c.modifiers)).route, c.route) << c.what;
  }
}

TEST(PortalWindow, KeyMessagesDecode) {
  // V pressed with Control, first press.
  EXPECT_EQ(decide_key_message(kKeyDown, 0x56, key_lparam(0x2F), mods(Modifiers::Control)),
            (KeyDecision{KeyRoute::Send, PortalKey{0x56, mods(Modifiers::Control), 25, true, false, true, false}}));
  // An auto-repeat carries the previous-state bit.
  EXPECT_TRUE(decide_key_message(kKeyDown, 0x41, key_lparam(0x1E, false, true), {}).key.repeat);
  // A release always has that bit, and is never a repeat.
  EXPECT_FALSE(decide_key_message(kKeyUp, 0x41, key_lparam(0x1E, false, true), {}).key.repeat);
  // Insert is an extended key (usage 73); the keypad's 0 shares its scan code.
  const KeyDecision insert = decide_key_message(kKeyDown, 0x2D, key_lparam(0x52, true), mods(Modifiers::Shift));
  EXPECT_EQ(insert.key.usage, 73);
  EXPECT_TRUE(insert.key.is_insert);
  EXPECT_EQ(decide_key_message(kKeyDown, 0x60, key_lparam(0x52, false), {}).key.usage, 98);
  // Upper lParam bits (sign extension on 64 bits) do not leak into the scan.
  const auto released = static_cast<std::intptr_t>(0xFFFFFFFFC01E0001ull);
  EXPECT_EQ(decide_key_message(kSysKeyUp, 0x41, released, {}).key.usage, 4);
}

TEST(PortalWindow, PastePresses) {
  constexpr std::uint32_t S = Modifiers::Shift, C = Modifiers::Control, A = Modifiers::Alt, W = Modifiers::Command,
                          L = Modifiers::CapsLock;
  struct Case {
    const char* what;
    bool is_v, is_insert, down, repeat;
    std::uint32_t modifiers;
    PasteKey paste;
  };
  const std::vector<Case> cases{
      {"Ctrl+V", true, false, true, false, C, PasteKey::ControlV},
      {"Ctrl+V with Caps Lock", true, false, true, false, C | L, PasteKey::ControlV},
      {"Ctrl+V repeat", true, false, true, true, C, PasteKey::None},
      {"Ctrl+V release", true, false, false, false, C, PasteKey::None},
      {"Ctrl+Shift+V", true, false, true, false, C | S, PasteKey::None},
      {"Ctrl+Alt+V (AltGr)", true, false, true, false, C | A, PasteKey::None},
      {"Win+Ctrl+V", true, false, true, false, C | W, PasteKey::None},
      {"V alone", true, false, true, false, 0, PasteKey::None},
      {"Shift+Insert", false, true, true, false, S, PasteKey::ShiftInsert},
      {"Ctrl+Shift+Insert", false, true, true, false, S | C, PasteKey::None},
      {"Insert alone", false, true, true, false, 0, PasteKey::None},
  };
  for (const Case& c : cases) {
    PortalKey key;
    key.is_v = c.is_v;
    key.is_insert = c.is_insert;
    key.down = c.down;
    key.repeat = c.repeat;
    key.modifiers = mods(c.modifiers);
    EXPECT_EQ(paste_key(key), c.paste) << c.what;
  }
}

TEST(PortalWindow, BannerFollowsTheHost) {
  using K = PortalStatusKinds;
  using E = PortalEventKinds;
  const std::optional<PortalStatus> none;
  const PortalStatus connecting{K::Connecting{}};
  const PortalStatus lost{K::Reconnecting{}};
  const PortalStatus locked{K::Locked{}};
  const PortalStatus failed{K::Failed{"Windows' H.264 decoder isn't available: x"}};
  struct Case {
    const char* what;
    std::optional<PortalStatus> before;
    PortalEvent event;
    std::optional<PortalStatus> after;
  };
  const std::vector<Case> cases{
      {"opened keeps connecting until a picture", connecting, E::StreamOpened{}, connecting},
      {"opened ends lost", lost, E::StreamOpened{}, none},
      {"opened ends locked", locked, E::StreamOpened{}, none},
      {"opened keeps a failure", failed, E::StreamOpened{}, failed},
      {"opened while live", none, E::StreamOpened{}, none},
      {"lost while live", none, E::ConnectionLost{}, lost},
      {"lost while connecting", connecting, E::ConnectionLost{}, lost},
      {"locked while live", none, E::HostLocked{}, locked},
      {"geometry keeps lost", lost, E::Geometry{}, lost},
      {"a notice keeps live", none, E::Notice{}, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_portal_status(c.before, c.event), c.after) << c.what;
  }
}

TEST(PortalWindow, FrameSizeChanges) {
  struct Case {
    Rect before, after;
    bool changed;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 400, 300}, {50, 60, 400, 300}, false},  // moved only
                                         {{0, 0, 400, 300}, {0, 0, 401, 300}, true},
                                         {{0, 0, 400, 300}, {0, 0, 400, 299}, true},
                                         {{0, 0, kNaN, 300}, {0, 0, kNaN, 300}, true},
                                         {{0, 0, 400, 300}, {0, 0, 400, kNaN}, true}}) {
    EXPECT_EQ(frame_size_changed(c.before, c.after), c.changed) << c.after.width << "x" << c.after.height;
  }
}

TEST(PortalWindow, MessageWords) {
  using namespace std::chrono_literals;
  EXPECT_EQ(notice_timer_ms(4s), 4000u);
  EXPECT_EQ(notice_timer_ms(1500ms + 999999ns), 1500u);
  EXPECT_EQ(notice_timer_ms(0ns), 0u);
  EXPECT_EQ(notice_timer_ms(std::chrono::hours(24 * 365 * 200)), 0xFFFFFFFFu);

  EXPECT_EQ(wheel_distance(0x00780000), 120);
  EXPECT_EQ(wheel_distance(0xFF100000), -240);
  EXPECT_EQ(wheel_distance(0xFF880008), -120);  // button bits in the low word
  EXPECT_EQ(wheel_distance(0xFFFFFFFFFF880000ull), -120);

  EXPECT_TRUE(inside_client(0, 0, 400, 300));
  EXPECT_TRUE(inside_client(399, 299, 400, 300));
  EXPECT_FALSE(inside_client(400, 10, 400, 300));
  EXPECT_FALSE(inside_client(-1, 10, 400, 300));
  EXPECT_FALSE(inside_client(0, 0, 0, 300));  // a 0-wide client holds no point
}

}  // namespace
}  // namespace pavrel::win::portal_window_decisions_test
