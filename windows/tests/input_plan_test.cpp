#include "pavrel/windows/input_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/scripted_desk.hpp"

namespace pavrel::win::input_plan_test {
namespace {

using testing::DeskScript;
using testing::kNever;
using testing::ScriptedDesk;
using std::chrono::milliseconds;
using Records = std::vector<InputRecord>;
using Calls = std::vector<Records>;

constexpr WindowId kWindow = 0x00010ABC;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// With the scripted screen an absolute coordinate is the screen pixel.
InputRecord pointer(std::int32_t x, std::int32_t y, std::uint32_t flags, std::int32_t data = 0) {
  return InputRecord{InputRecord::Kind::mouse, x, y, data, 0, flags};
}
InputRecord move(std::int32_t x, std::int32_t y) { return pointer(x, y, 0xC001); }
InputRecord key(std::uint16_t scan, std::uint32_t flags) {
  return InputRecord{InputRecord::Kind::keyboard, 0, 0, 0, scan, flags};
}

InputEvent down(MouseButton button, Point at) { return InputEvent::MouseDown{button, at, 1, {}}; }
InputEvent up(MouseButton button, Point at) { return InputEvent::MouseUp{button, at, 1, {}}; }
InputEvent scroll(double dx, double dy, bool precise, Point at = {10, 20}) {
  return InputEvent::Scroll{at, dx, dy, precise, {}};
}
InputEvent key_event(std::uint16_t usage, bool is_down) { return InputEvent::Key{usage, is_down, false, {}}; }
InputEvent flags(std::uint16_t usage, std::uint32_t bits) { return InputEvent::FlagsChanged{usage, Modifiers{bits}}; }

struct Row {
  std::string name;
  InputEvent event;
  std::function<void(DeskScript&)> script;
  bool press_refused_before = false;  // the window's last press was refused
  std::optional<InputRefusal> refusal;
  Calls sent;
  bool press_refused_after = false;
};

void no_script(DeskScript&) {}
void covered(DeskScript& s) { s.covered_until = kNever; }
void background(DeskScript& s) { s.background_until = kNever; }
void elevated(DeskScript& s) { s.target.level = 0x3000; }

// Frame (100, 200)-(1380, 1000) at 144 DPI: the point (10, 20) is the
// screen pixel (115, 230).
std::vector<Row> rows() {
  return {
      // Pointer moves go anywhere on the frame, covered or not.
      {"move", InputEvent::MouseMove{{10, 20}, {}}, no_script, false, std::nullopt, {{move(115, 230)}}, false},
      {"move over a cover", InputEvent::MouseMove{{10, 20}, {}}, covered, false, std::nullopt, {{move(115, 230)}}, false},
      {"move into an elevated window", InputEvent::MouseMove{{10, 20}, {}}, elevated, false, std::nullopt, {{move(115, 230)}}, false},
      {"move outside, up and left", InputEvent::MouseMove{{-50, -50}, {}}, no_script, false, std::nullopt, {{move(100, 200)}}, false},
      {"move outside, down and right", InputEvent::MouseMove{{5000, 5000}, {}}, no_script, false, std::nullopt, {{move(1379, 999)}}, false},
      {"move to NaN", InputEvent::MouseMove{{kNaN, kNaN}, {}}, no_script, false, std::nullopt, {{move(100, 200)}}, false},
      {"move to 1e300", InputEvent::MouseMove{{1e300, -1e300}, {}}, no_script, false, std::nullopt, {{move(1379, 200)}}, false},
      {"move on a frame 0 wide", InputEvent::MouseMove{{10, 20}, {}}, [](DeskScript& s) { s.frame = {100, 200, 100, 1000}; },
       false, std::nullopt, {{move(100, 230)}}, false},
      {"move without a DPI", InputEvent::MouseMove{{10, 20}, {}}, [](DeskScript& s) { s.dpi = 0; }, false, std::nullopt,
       {{move(110, 220)}}, false},
      {"move on a real screen", InputEvent::MouseMove{{10, 20}, {}},
       [](DeskScript& s) { s.screen = {-1920, 0, 3840, 1080}; }, false, std::nullopt,
       {{move((115 + 1920) * 65535 / 3839, 230 * 65535 / 1079)}}, false},

      // Presses.
      {"left press", down(MouseButton::Left, {10, 20}), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC002)}}, false},
      {"right press", down(MouseButton::Right, {10, 20}), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC008)}}, false},
      {"middle press", down(MouseButton::Middle, {10, 20}), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC020)}}, false},
      {"press at (-50, -50) lands on the corner", down(MouseButton::Left, {-50, -50}), no_script, false, std::nullopt,
       {{move(100, 200), pointer(100, 200, 0xC002)}}, false},
      {"press at NaN", down(MouseButton::Left, {kNaN, 3}), no_script, false, std::nullopt,
       {{move(100, 205), pointer(100, 205, 0xC002)}}, false},
      {"accepted press clears a refused one", down(MouseButton::Left, {10, 20}), no_script, true, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC002)}}, false},
      {"press on a spot that stays covered", down(MouseButton::Left, {10, 20}), covered, false, InputRefusal::covered, {},
       true},
      {"press on a spot uncovered once brought forward", down(MouseButton::Left, {10, 20}),
       [](DeskScript& s) { s.covered_until = milliseconds(20); }, true, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC002)}}, false},
      {"press into a more trusted process", down(MouseButton::Left, {10, 20}), elevated, false, InputRefusal::elevated,
       {}, true},
      {"press into a process whose level can't be read", down(MouseButton::Left, {10, 20}),
       [](DeskScript& s) { s.target.level = std::nullopt; }, false, InputRefusal::elevated, {}, true},
      {"press into a process that can't be opened", down(MouseButton::Left, {10, 20}),
       [](DeskScript& s) { s.target = IntegrityReading{false, 0x4000}; }, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC002)}}, false},
      {"press into a closed window's process", down(MouseButton::Left, {10, 20}), [](DeskScript& s) { s.process = 0; },
       false, std::nullopt, {{move(115, 230), pointer(115, 230, 0xC002)}}, false},
      {"press into high from high", down(MouseButton::Left, {10, 20}),
       [](DeskScript& s) { s.own_level = 0x3000; s.target.level = 0x3000; }, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC002)}}, false},
      {"press into high when the own level can't be read", down(MouseButton::Left, {10, 20}),
       [](DeskScript& s) { s.own_level = std::nullopt; s.target.level = 0x3000; }, false, InputRefusal::elevated, {},
       true},
      {"press into medium when the own level can't be read", down(MouseButton::Left, {10, 20}),
       [](DeskScript& s) { s.own_level = std::nullopt; }, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC002)}}, false},

      // Releases and drags of a refused press are swallowed, without a refusal.
      {"left release", up(MouseButton::Left, {10, 20}), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC004)}}, false},
      {"right release", up(MouseButton::Right, {10, 20}), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC010)}}, false},
      {"middle release", up(MouseButton::Middle, {10, 20}), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC040)}}, false},
      {"release over a cover", up(MouseButton::Left, {10, 20}), covered, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC004)}}, false},
      {"release into a more trusted process", up(MouseButton::Left, {10, 20}), elevated, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC004)}}, false},
      {"release of a refused press", up(MouseButton::Left, {10, 20}), no_script, true, std::nullopt, {}, true},
      {"drag", InputEvent::MouseDrag{MouseButton::Left, {10, 20}, {}}, covered, false, std::nullopt,
       {{move(115, 230)}}, false},
      {"drag of a refused press", InputEvent::MouseDrag{MouseButton::Left, {10, 20}, {}}, no_script, true, std::nullopt,
       {}, true},

      // Wheels.
      {"wheel 1.5 notches", scroll(0, 1.5, false), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, 180)}}, false},
      {"precise wheel 1.5", scroll(0, 1.5, true), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, 5)}}, false},
      {"horizontal wheel 2 notches", scroll(2, 0, false), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xD000, -240)}}, false},
      {"precise horizontal wheel -1.5", scroll(-1.5, 0, true), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xD000, 5)}}, false},
      {"both wheels, vertical first", scroll(-1, -2, false), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, -240), pointer(115, 230, 0xD000, 120)}}, false},
      {"no wheel at all", scroll(0, 0, false), no_script, false, std::nullopt, {{move(115, 230)}}, false},
      {"a tiny delta still scrolls by 0", scroll(0, 1e-9, false), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, 0)}}, false},
      {"deltaY NaN", scroll(0, kNaN, false), no_script, false, std::nullopt, {{move(115, 230)}}, false},
      {"deltaY +inf", scroll(0, kInf, false), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, kMax)}}, false},
      {"deltaY -inf", scroll(0, -kInf, true), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, kMin)}}, false},
      {"deltaX -1e300", scroll(-1e300, 0, false), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xD000, kMax)}}, false},
      {"deltaX NaN beside deltaY", scroll(kNaN, 1, false), no_script, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, 120)}}, false},
      {"wheel over a cover", scroll(0, 1, false), covered, false, std::nullopt, {}, false},
      {"wheel into a more trusted process", scroll(0, 1, false), elevated, false, std::nullopt,
       {{move(115, 230), pointer(115, 230, 0xC800, 120)}}, false},
      {"wheel at (-50, 1e300)", scroll(0, 1, false, {-50, 1e300}), no_script, false, std::nullopt,
       {{move(100, 999), pointer(100, 999, 0xC800, 120)}}, false},

      // Keys.
      {"key A down", key_event(4, true), no_script, false, std::nullopt, {{key(0x1E, 0x8)}}, false},
      {"key A up", key_event(4, false), no_script, false, std::nullopt, {{key(0x1E, 0xA)}}, false},
      {"Right arrow down", key_event(79, true), no_script, false, std::nullopt, {{key(0x4D, 0x9)}}, false},
      {"Right arrow up", key_event(79, false), no_script, false, std::nullopt, {{key(0x4D, 0xB)}}, false},
      {"Pause down", key_event(72, true), no_script, false, std::nullopt, {}, false},
      {"Pause up", key_event(72, false), no_script, false, std::nullopt, {}, false},
      {"usage 300 down", key_event(300, true), no_script, false, std::nullopt, {}, false},
      {"key into a more trusted process", key_event(4, true), elevated, false, InputRefusal::elevated, {}, false},
      {"its release", key_event(4, false), elevated, false, std::nullopt, {{key(0x1E, 0xA)}}, false},
      {"key refused keeps the press state", key_event(4, true), elevated, true, InputRefusal::elevated, {}, true},
      {"key into a window that won't come forward", key_event(4, true), background, false, InputRefusal::covered, {},
       false},
      {"its release", key_event(4, false), background, false, std::nullopt, {{key(0x1E, 0xA)}}, false},
      {"key into a window that comes forward", key_event(4, true),
       [](DeskScript& s) { s.background_until = milliseconds(30); }, false, std::nullopt, {{key(0x1E, 0x8)}}, false},
      {"key over a covered spot", key_event(4, true), covered, false, std::nullopt, {{key(0x1E, 0x8)}}, false},

      // Caps Lock toggles once per change, with no test at all.
      {"Caps Lock on", flags(57, 16), no_script, false, std::nullopt, {{key(0x3A, 0x8), key(0x3A, 0xA)}}, false},
      {"Caps Lock off", flags(57, 0), no_script, false, std::nullopt, {{key(0x3A, 0x8), key(0x3A, 0xA)}}, false},
      {"Caps Lock with every bit", flags(57, 0xFFFFFFFF), no_script, false, std::nullopt,
       {{key(0x3A, 0x8), key(0x3A, 0xA)}}, false},
      {"Caps Lock, elevated and in the background", flags(57, 0),
       [](DeskScript& s) { elevated(s); background(s); }, false, std::nullopt, {{key(0x3A, 0x8), key(0x3A, 0xA)}},
       false},

      // Modifier keys follow their bit.
      {"left Control down", flags(224, 2), no_script, false, std::nullopt, {{key(0x1D, 0x8)}}, false},
      {"left Control up", flags(224, 0), no_script, false, std::nullopt, {{key(0x1D, 0xA)}}, false},
      {"left Control up, other bits on", flags(224, 1 | 4 | 8 | 16), no_script, false, std::nullopt,
       {{key(0x1D, 0xA)}}, false},
      {"left Shift down", flags(225, 1), no_script, false, std::nullopt, {{key(0x2A, 0x8)}}, false},
      {"left Alt down", flags(226, 4), no_script, false, std::nullopt, {{key(0x38, 0x8)}}, false},
      {"left GUI down", flags(227, 8), no_script, false, std::nullopt, {{key(0x5B, 0x9)}}, false},
      {"right Control down", flags(228, 2), no_script, false, std::nullopt, {{key(0x1D, 0x9)}}, false},
      {"right Shift down", flags(229, 1), no_script, false, std::nullopt, {{key(0x36, 0x8)}}, false},
      {"right Alt down", flags(230, 4), no_script, false, std::nullopt, {{key(0x38, 0x9)}}, false},
      {"right GUI up", flags(231, 0), no_script, false, std::nullopt, {{key(0x5C, 0xB)}}, false},
      {"modifier down into a window that won't come forward", flags(225, 1), background, false, InputRefusal::covered,
       {}, false},
      {"modifier up into a window that won't come forward", flags(225, 0), background, false, std::nullopt,
       {{key(0x2A, 0xA)}}, false},
      {"modifier down into a more trusted process", flags(225, 1), elevated, false, std::nullopt, {{key(0x2A, 0x8)}},
       false},
      {"another usage", flags(58, 0xFF), no_script, false, std::nullopt, {}, false},
      {"usage 0", flags(0, 0xFF), no_script, false, std::nullopt, {}, false},
  };
}

TEST(InputPlan, Events) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    DeskScript script;
    row.script(script);
    ScriptedDesk desk(script);
    Guarded<RefusedPresses> presses("presses");
    if (row.press_refused_before) presses.with([](RefusedPresses& set) { set.insert(kWindow); });
    RemoteWindow window;
    window.id = kWindow;
    EXPECT_EQ(inject_input(desk, presses, window, row.event), row.refusal);
    EXPECT_EQ(desk.sent, row.sent);
    EXPECT_EQ(presses.with([](RefusedPresses& set) { return set.contains(kWindow); }), row.press_refused_after);
    // A refusal or a swallowed event costs at most the 100 ms given to the
    // window to come forward.
    EXPECT_LE(desk.elapsed(), milliseconds(105));
  }
}

// The press waits for its spot to clear in steps of 5 ms after bringing
// the window forward, up to 100 ms.
TEST(InputPlan, CoverLiftingWhileThePressWaits) {
  for (int lifts = 0; lifts <= 110; lifts += 5) {
    for (int late : {0, 1}) {
      const int at = lifts + late;
      if (at > 110) continue;
      SCOPED_TRACE(at);
      DeskScript script;
      script.covered_until = milliseconds(at);
      ScriptedDesk desk(script);
      Guarded<RefusedPresses> presses("presses");
      RemoteWindow window;
      window.id = kWindow;
      const auto refusal = inject_input(desk, presses, window, down(MouseButton::Left, {10, 20}));
      if (at <= 100) {
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_EQ(desk.sent.size(), 1u);
        EXPECT_EQ(desk.elapsed(), milliseconds((at + 4) / 5 * 5));
      } else {
        EXPECT_EQ(refusal, InputRefusal::covered);
        EXPECT_TRUE(desk.sent.empty());
        EXPECT_EQ(desk.elapsed(), milliseconds(100));
      }
      EXPECT_EQ(desk.brought_forward, at == 0 ? 0 : 1);
      // The covered test always asks about the mapped point.
      for (const ScreenPoint& point : desk.tested) EXPECT_EQ(point, (ScreenPoint{115, 230}));
    }
  }
}

TEST(InputPlan, ForegroundArrivingWhileTheKeyWaits) {
  for (int at : {0, 1, 5, 6, 50, 99, 100, 101, 105, 200}) {
    SCOPED_TRACE(at);
    DeskScript script;
    script.background_until = milliseconds(at);
    ScriptedDesk desk(script);
    Guarded<RefusedPresses> presses("presses");
    RemoteWindow window;
    window.id = kWindow;
    const auto refusal = inject_input(desk, presses, window, key_event(4, true));
    EXPECT_EQ(refusal, at <= 100 ? std::nullopt : std::optional(InputRefusal::covered));
    EXPECT_EQ(desk.brought_forward, at == 0 ? 0 : 1);
    EXPECT_EQ(desk.elapsed(), milliseconds(std::min(100, (at + 4) / 5 * 5)));
  }
}

TEST(InputPlan, WaitForForeground) {
  DeskScript script;
  script.background_until = kNever;
  ScriptedDesk desk(script);
  EXPECT_FALSE(wait_for_foreground(desk, kWindow));
  EXPECT_EQ(desk.foreground_asks, 21);  // at 0, 5, ... 100 ms
  EXPECT_EQ(desk.brought_forward, 0);
}

TEST(InputPlan, EveryPointerRecordReadsTheScreenAfresh) {
  ScriptedDesk desk(DeskScript{});
  Guarded<RefusedPresses> presses("presses");
  RemoteWindow window;
  window.id = kWindow;
  EXPECT_EQ(inject_input(desk, presses, window, scroll(1, 1, false)), std::nullopt);
  EXPECT_EQ(desk.screen_reads, 3);
}

// One window's refused press swallows only that window's release and drag.
TEST(InputPlan, RefusedPressesArePerWindow) {
  Guarded<RefusedPresses> presses("presses");
  RemoteWindow covered_window;
  covered_window.id = kWindow;
  RemoteWindow other;
  other.id = kWindow + 1;

  DeskScript cover;
  cover.covered_until = kNever;
  ScriptedDesk covered_desk(cover);
  EXPECT_EQ(inject_input(covered_desk, presses, covered_window, down(MouseButton::Left, {1, 1})),
            InputRefusal::covered);

  ScriptedDesk desk(DeskScript{});
  EXPECT_EQ(inject_input(desk, presses, other, up(MouseButton::Left, {1, 1})), std::nullopt);
  EXPECT_EQ(inject_input(desk, presses, covered_window, up(MouseButton::Left, {1, 1})), std::nullopt);
  EXPECT_EQ(desk.sent.size(), 1u);
  // A later press that lands clears the window, and its release goes out.
  EXPECT_EQ(inject_input(desk, presses, covered_window, down(MouseButton::Left, {1, 1})), std::nullopt);
  EXPECT_EQ(inject_input(desk, presses, covered_window, up(MouseButton::Left, {1, 1})), std::nullopt);
  EXPECT_EQ(desk.sent.size(), 3u);
  EXPECT_TRUE(presses.with([](RefusedPresses& set) { return set.empty(); }));
}

// Sessions inject at once; "presses" is shared by all of them.
TEST(InputPlan, SessionsShareRefusedPresses) {
  Guarded<RefusedPresses> presses("presses");
  std::vector<std::thread> sessions;
  for (WindowId id = 1; id <= 8; ++id) {
    sessions.emplace_back([&presses, id] {
      DeskScript script;
      script.covered_until = (id % 2 == 0) ? kNever : milliseconds(0);
      ScriptedDesk desk(script);
      RemoteWindow window;
      window.id = id;
      for (int i = 0; i < 50; ++i) {
        inject_input(desk, presses, window, down(MouseButton::Left, {1, 1}));
        inject_input(desk, presses, window, up(MouseButton::Left, {1, 1}));
      }
    });
  }
  for (auto& session : sessions) session.join();
  EXPECT_EQ(presses.with([](RefusedPresses& set) { return set; }), (RefusedPresses{2, 4, 6, 8}));
}

TEST(InputPlan, WheelAmounts) {
  struct Case {
    double delta;
    bool precise;
    std::optional<std::int32_t> vertical;
    std::optional<std::int32_t> horizontal;
  };
  const Case cases[] = {
      {1.5, false, 180, -180},
      {1.5, true, 5, -5},
      {-1.5, true, -5, 5},
      {2, false, 240, -240},
      {0.004, false, 0, 0},  // 0.48
      {0.005, false, 1, -1},  // 0.6
      {0, false, std::nullopt, std::nullopt},
      {-0.0, true, std::nullopt, std::nullopt},
      {kNaN, false, std::nullopt, std::nullopt},
      {kInf, false, kMax, kMin},
      {-kInf, true, kMin, kMax},
      {1e300, false, kMax, kMin},
      {-1e300, false, kMin, kMax},
      {17895697.0, false, 2147483640, -2147483640},  // 2,147,483,640 is in range...
      {17895697.1, false, kMax, kMin},     // ...and 2,147,483,652 is not
      {-17895697.1, false, kMin, kMax},
      {-17895697.0, false, -2147483640, 2147483640},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wheel_amount(c.delta, c.precise), c.vertical) << c.delta << (c.precise ? " precise" : "");
    EXPECT_EQ(horizontal_wheel_amount(c.delta, c.precise), c.horizontal) << c.delta << (c.precise ? " precise" : "");
  }
}

}  // namespace
}  // namespace pavrel::win::input_plan_test
