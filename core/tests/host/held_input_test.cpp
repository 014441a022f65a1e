#include "pavrel/core/host/held_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pavrel::held_input_test {
namespace {

using E = InputEvent;
constexpr std::uint32_t kShift = Modifiers::Shift;
constexpr std::uint32_t kControl = Modifiers::Control;
constexpr std::uint32_t kAlt = Modifiers::Alt;
constexpr std::uint32_t kCommand = Modifiers::Command;

E flags(std::uint16_t usage, std::uint32_t m) { return E::FlagsChanged{usage, Modifiers{m}}; }
E key(std::uint16_t usage, bool down, std::uint32_t m = 0, bool repeat = false) {
  return E::Key{usage, down, repeat, Modifiers{m}};
}
E mouse_down(MouseButton b, Point at) { return E::MouseDown{b, at, 1, Modifiers{0}}; }
E mouse_up(MouseButton b, Point at, std::int64_t clicks = 1) { return E::MouseUp{b, at, clicks, Modifiers{0}}; }

HeldInput tracked(const std::vector<E>& events) {
  HeldInput held;
  for (const auto& e : events) track_held_input(held, e);
  return held;
}

struct TrackCase {
  std::string name;
  std::vector<E> events;
  HeldInput expected;
};

TEST(HeldInput, TracksAcceptedEvents) {
  const std::vector<TrackCase> cases = {
      {"key press and release", {key(4, true), key(5, true), key(4, false)}, {{5}, {}, {}, {}}},
      {"repeat press keeps one entry", {key(4, true), key(4, true, 0, true)}, {{4}, {}, {}, {}}},
      {"a modifier usage sent as a key is held as a key", {key(225, true)}, {{225}, {}, {}, {}}},
      {"modifier key pressed by its bit", {flags(225, kShift), flags(228, kShift | kControl)},
       {{}, {225, 228}, {}, {}}},
      {"modifier key released when its bit clears", {flags(225, kShift), flags(229, kShift), flags(225, kShift)},
       // 225 was removed and appended again: its bit is still set
       {{}, {229, 225}, {}, {}}},
      {"release of one shift while the other holds the bit", {flags(225, kShift), flags(224, kShift | kControl), flags(224, kShift)},
       {{}, {225}, {}, {}}},
      {"caps lock never held", {flags(57, Modifiers::CapsLock)}, {}},
      {"a non-modifier usage in flagsChanged changes nothing", {flags(4, kShift), flags(232, kShift)}, {}},
      {"same button down twice leaves one entry",
       {mouse_down(MouseButton::Left, {1, 2}), mouse_down(MouseButton::Right, {3, 4}), mouse_down(MouseButton::Left, {5, 6})},
       {{}, {}, {MouseButton::Right, MouseButton::Left}, {5, 6}}},
      {"mouseUp of a button not held changes only the position",
       {mouse_down(MouseButton::Left, {1, 2}), mouse_up(MouseButton::Middle, {7, 8})},
       {{}, {}, {MouseButton::Left}, {7, 8}}},
      {"moves, drags and scrolls move the position",
       {E::MouseMove{{1, 1}, {}}, E::MouseDrag{MouseButton::Left, {2, 2}, {}}, E::Scroll{{3, 4}, 1, -1, true, {}}},
       {{}, {}, {}, {3, 4}}},
      {"any 16-bit usage is kept", {key(65535, true), key(0, true)}, {{65535, 0}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tracked(c.events), c.expected) << c.name;
  }
}

TEST(HeldInput, PositionKeepsNonFiniteValuesUnchanged) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto held = tracked({E::MouseMove{{std::nan(""), inf}, {}}});
  EXPECT_TRUE(std::isnan(held.position.x));
  EXPECT_EQ(held.position.y, inf);
}

TEST(HeldInput, ForgetButtonRemovesOnlyThatButton) {
  auto held = tracked({mouse_down(MouseButton::Left, {1, 1}), mouse_down(MouseButton::Right, {2, 2}), key(4, true)});
  held.forget_button(MouseButton::Left);
  EXPECT_EQ(held, (HeldInput{{4}, {}, {MouseButton::Right}, {2, 2}}));
  held.forget_button(MouseButton::Middle);
  EXPECT_EQ(held.buttons, std::vector<MouseButton>{MouseButton::Right});
}

struct AlignCase {
  std::string name;
  std::vector<std::uint16_t> held_modifiers;
  std::uint32_t wanted;
  std::vector<E> expected;
};

TEST(HeldInput, AlignsModifierKeysOneAtATime) {
  const std::vector<AlignCase> cases = {
      {"shift wanted, none held", {}, kShift, {flags(225, kShift)}},
      {"nothing wanted, left control held", {224}, 0, {flags(224, 0)}},
      {"right shift held and shift wanted", {229}, kShift, {}},
      {"both shifts held, nothing wanted: only the first is released", {229, 225}, 0, {flags(229, 0)}},
      {"both shifts held, shift and control wanted", {225, 229}, kShift | kControl, {flags(224, kShift | kControl)}},
      {"every modifier wanted from nothing, in order", {}, kShift | kControl | kAlt | kCommand,
       {flags(225, 1), flags(224, 3), flags(226, 7), flags(227, 15)}},
      {"press and release mixed, each carrying the state after it", {224, 230}, kShift | kCommand,
       {flags(225, kShift | kControl | kAlt), flags(224, kShift | kAlt), flags(230, kShift),
        flags(227, kShift | kCommand)}},
      {"caps lock and unknown bits are not aligned", {}, Modifiers::CapsLock | 0x100, {}},
      {"already in line", {228, 226}, kControl | kAlt, {}},
  };
  for (const auto& c : cases) {
    HeldInput held;
    held.modifier_keys = c.held_modifiers;
    const auto before = held;
    EXPECT_EQ(align_modifiers(held, c.wanted), c.expected) << c.name;
    EXPECT_EQ(held, before) << c.name << ": the record must not change";
  }
}

TEST(HeldInput, SwapExchangesControlAndCommand) {
  struct Case {
    std::string name;
    E in;
    E out;
  };
  const std::vector<Case> cases = {
      {"command+c becomes control+c", key(6, true, kCommand), key(6, true, kControl)},
      {"left GUI key becomes left control", flags(227, kCommand), flags(224, kControl)},
      {"left control becomes left GUI", flags(224, kControl), flags(227, kCommand)},
      {"right control and right GUI trade", flags(228, kControl), flags(231, kCommand)},
      {"right GUI becomes right control", flags(231, kCommand | kShift), flags(228, kControl | kShift)},
      {"shift and alt unchanged", key(4, true, kShift | kAlt), key(4, true, kShift | kAlt)},
      {"control and GUI together stay both", key(4, false, kControl | kCommand), key(4, false, kControl | kCommand)},
      {"other bits kept", flags(225, kShift | Modifiers::CapsLock | 0x8000'0000u),
       flags(225, kShift | Modifiers::CapsLock | 0x8000'0000u)},
      {"a key event for usage 227 is swapped too", key(227, true, 0), key(224, true, 0)},
      {"pointer events keep everything but the bits", E::MouseDown{MouseButton::Right, {3, 4}, 2, Modifiers{kCommand}},
       E::MouseDown{MouseButton::Right, {3, 4}, 2, Modifiers{kControl}}},
      {"scroll", E::Scroll{{1, 2}, 3, 4, true, Modifiers{kControl | kAlt}}, E::Scroll{{1, 2}, 3, 4, true, Modifiers{kCommand | kAlt}}},
      {"caps lock usage untouched", flags(57, Modifiers::CapsLock), flags(57, Modifiers::CapsLock)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(swap_command_and_control(c.in), c.out) << c.name;
    EXPECT_EQ(swap_command_and_control(swap_command_and_control(c.in)), c.in) << c.name << ": twice";
  }
}

TEST(HeldInput, SwapAppliesWhenExactlyOneComputerIsAMac) {
  const Platform all[] = {Platform::macOS, Platform::windows, Platform::linux, Platform::other};
  for (const bool setting : {false, true}) {
    for (const auto host : all) {
      for (const auto viewer : all) {
        const bool one_mac = (host == Platform::macOS) != (viewer == Platform::macOS);
        EXPECT_EQ(swap_applies(setting, host, viewer), setting && one_mac)
            << setting << " " << platform_text(host) << " " << platform_text(viewer);
      }
    }
  }
}

TEST(HeldInput, ReleaseGivesKeysThenModifiersThenButtons) {
  // Left button and Shift+A held, in an order that puts the button first.
  auto held = tracked({mouse_down(MouseButton::Left, {10, 20}), E::MouseDrag{MouseButton::Left, {30, 40}, {}},
                       flags(225, kShift), key(4, true, kShift)});
  const auto events = release_held_events(held);
  const std::vector<E> expected = {key(4, false), flags(225, 0), mouse_up(MouseButton::Left, {30, 40}, 1)};
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(release_held_events(held).empty()) << "nothing is released twice";
}

TEST(HeldInput, ReleaseFollowsHeldOrderInEachList) {
  HeldInput held{{9, 4, 7}, {229, 224}, {MouseButton::Middle, MouseButton::Left}, {1, 2}};
  const std::vector<E> expected = {key(9, false), key(4, false), key(7, false), flags(229, 0), flags(224, 0),
                                   mouse_up(MouseButton::Middle, {1, 2}), mouse_up(MouseButton::Left, {1, 2})};
  EXPECT_EQ(release_held_events(held), expected);
}

// A backend that records what it was given and refuses what the test says.
struct FakeInjection {
  std::vector<E> injected;
  std::function<std::optional<InputRefusal>(const E&)> answer = [](const E&) { return std::nullopt; };
  InjectInput injector() {
    return [this](const E& e) {
      injected.push_back(e);
      return answer(e);
    };
  }
};

TEST(HeldInput, DeliverAlignsBeforeTheKeyPress) {
  struct Case {
    std::string name;
    std::vector<E> before;  // already accepted
    E event;
    bool swap;
    std::vector<E> injected;
  };
  const std::vector<Case> cases = {
      {"shift+key with nothing held", {}, key(4, true, kShift), false, {flags(225, kShift), key(4, true, kShift)}},
      {"key with left control left held", {flags(224, kControl)}, key(4, true, 0), false, {flags(224, 0), key(4, true, 0)}},
      {"auto-repeat aligns too", {}, key(4, true, kAlt, true), false, {flags(226, kAlt), key(4, true, kAlt, true)}},
      {"a key release does not align", {flags(224, kControl)}, key(4, false, 0), false, {key(4, false, 0)}},
      {"flagsChanged does not align", {}, flags(229, kShift | kControl), false, {flags(229, kShift | kControl)}},
      {"a modifier usage pressed as a key does not align", {}, key(225, true, kControl), false, {key(225, true, kControl)}},
      {"with the swap, command is aligned as control", {}, key(6, true, kCommand), true,
       {flags(224, kControl), key(6, true, kControl)}},
      {"with the swap, a held host control is released for a viewer's plain key", {flags(227, kCommand)}, key(6, true, 0), true,
       {flags(224, 0), key(6, true, 0)}},
  };
  for (const auto& c : cases) {
    FakeInjection fake;
    HeldInput held;
    for (const auto& e : c.before) ASSERT_FALSE(deliver_input(held, e, c.swap, fake.injector()));
    fake.injected.clear();
    EXPECT_FALSE(deliver_input(held, c.event, c.swap, fake.injector())) << c.name;
    EXPECT_EQ(fake.injected, c.injected) << c.name;
  }
}

TEST(HeldInput, DeliverTracksOnlyWhatWasAccepted) {
  FakeInjection fake;
  HeldInput held;
  fake.answer = [](const E& e) -> std::optional<InputRefusal> {
    if (e.is<E::FlagsChanged>()) return InputRefusal::elevated;
    return std::nullopt;
  };
  // The alignment is refused silently; the key itself is accepted.
  EXPECT_FALSE(deliver_input(held, key(4, true, kShift), false, fake.injector()));
  EXPECT_EQ(held, (HeldInput{{4}, {}, {}, {}}));
  // The record was left as it was, so the next press tries the same alignment.
  fake.answer = [](const E&) { return std::nullopt; };
  fake.injected.clear();
  EXPECT_FALSE(deliver_input(held, key(5, true, kShift), false, fake.injector()));
  EXPECT_EQ(fake.injected, (std::vector<E>{flags(225, kShift), key(5, true, kShift)}));
  EXPECT_EQ(held, (HeldInput{{4, 5}, {225}, {}, {}}));

  // A refused event is returned and changes nothing.
  fake.answer = [](const E&) { return InputRefusal::covered; };
  const auto before = held;
  EXPECT_EQ(deliver_input(held, mouse_down(MouseButton::Left, {5, 5}), false, fake.injector()), InputRefusal::covered);
  EXPECT_EQ(held, before);
}

TEST(HeldInput, DeliverPassesViewerValuesOnUnchanged) {
  // Conversion with saturation is the platform layer's job; the record and
  // the injected event keep exactly what the viewer sent.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge = std::numeric_limits<double>::max();
  const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  FakeInjection fake;
  HeldInput held;
  EXPECT_FALSE(deliver_input(held, E::MouseMove{{nan, -huge}, Modifiers{0xFFFF'FFFFu}}, false, fake.injector()));
  EXPECT_FALSE(deliver_input(held, E::Scroll{{huge, nan}, -huge, nan, true, {}}, false, fake.injector()));
  EXPECT_FALSE(deliver_input(
      held, E::MouseDown{MouseButton::Middle, {-0.0, 1e300}, std::numeric_limits<std::int64_t>::min(), {}}, false,
      fake.injector()));
  ASSERT_EQ(fake.injected.size(), 3u);
  const auto* move = fake.injected[0].get_if<E::MouseMove>();
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(bits(move->at.x), bits(nan));
  EXPECT_EQ(move->at.y, -huge);
  EXPECT_EQ(move->modifiers.bits, 0xFFFF'FFFFu);
  const auto* scroll = fake.injected[1].get_if<E::Scroll>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->at.x, huge);
  EXPECT_EQ(bits(scroll->at.y), bits(nan));
  EXPECT_EQ(scroll->deltaX, -huge);
  EXPECT_EQ(bits(scroll->deltaY), bits(nan));
  const auto* down = fake.injected[2].get_if<E::MouseDown>();
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(bits(down->at.x), bits(-0.0));
  EXPECT_EQ(down->at.y, 1e300);
  EXPECT_EQ(down->clickCount, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(held.position, (Point{-0.0, 1e300}));
  EXPECT_EQ(held.buttons, std::vector<MouseButton>{MouseButton::Middle});
}

TEST(HeldInput, RandomAcceptedEventsNeverDuplicateAndReleaseEmptiesACopy) {
  std::mt19937 random(20261214);
  auto pick = [&random](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  // A few usages so that presses and releases meet often; modifier usages
  // also turn up in key events, as a careless viewer might send them.
  const std::uint16_t usages[] = {4, 5, 6, 57, 224, 225, 228, 229, 226, 227, 231};
  for (int run = 0; run < 200; ++run) {
    HeldInput held;
    const int length = 1 + static_cast<int>(pick(60));
    for (int i = 0; i < length; ++i) {
      const auto usage = usages[pick(std::size(usages))];
      const Point at{static_cast<double>(pick(1000)), static_cast<double>(pick(1000))};
      const auto button = static_cast<MouseButton>(pick(3));
      const std::uint32_t m = pick(32);
      E event;
      switch (pick(7)) {
        case 0: event = E::MouseMove{at, Modifiers{m}}; break;
        case 1: event = mouse_down(button, at); break;
        case 2: event = mouse_up(button, at); break;
        case 3: event = E::MouseDrag{button, at, Modifiers{m}}; break;
        case 4: event = key(usage, pick(2) == 0, m, pick(4) == 0); break;
        case 5: event = flags(usage, m); break;
        default: event = swap_command_and_control(key(usage, true, m)); break;
      }
      // Through deliver_input, so alignment events are tracked as well.
      FakeInjection fake;
      (void)deliver_input(held, event, pick(2) == 0, fake.injector());
      EXPECT_EQ(std::set<std::uint16_t>(held.keys.begin(), held.keys.end()).size(), held.keys.size());
      EXPECT_EQ(std::set<std::uint16_t>(held.modifier_keys.begin(), held.modifier_keys.end()).size(),
                held.modifier_keys.size());
      EXPECT_EQ(std::set<MouseButton>(held.buttons.begin(), held.buttons.end()).size(), held.buttons.size());
      for (const auto u : held.modifier_keys) EXPECT_NE(modifier_bit_of_usage(u), 0u);
    }
    auto copy = held;
    const auto release = release_held_events(held);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(release.size(), copy.keys.size() + copy.modifier_keys.size() + copy.buttons.size());
    for (const auto& e : release) track_held_input(copy, e);
    EXPECT_TRUE(copy.empty()) << "run " << run;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace pavrel::held_input_test
