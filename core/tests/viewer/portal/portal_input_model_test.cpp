// A PortalInput driving a model of the host through its sink: after any
// sequence of window calls and host answers, and a final reset, the host holds
// nothing and never saw a release without its press.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pavrel/core/viewer/portal/portal_input.hpp"
#include "pavrel/testing/host_input_model.hpp"

namespace pavrel::portal_input_model_test {
namespace {

using namespace std::chrono_literals;
using K = InputEventKinds;
using testing::HostInputModel;

enum class Op : std::uint8_t {
  MoveInside,
  MoveOutside,
  LeftDown,
  RightDown,
  Up,
  Tick,
  AnswerFiles,
  AnswerLarge,
  AnswerNotFiles,
  AnswerRefused,
  TakeDragOut,
  KeyDown,
  KeyUp,
  ControlDown,
  ShiftDown,
  LeftShiftDown,
  AltDown,
  ModifiersUp,
  SendKey,
  Reset,
};
constexpr int kOps = static_cast<int>(Op::Reset) + 1;

class Driver {
 public:
  void run(Op op) {
    switch (op) {
      case Op::MoveInside: input.mouse_move({10, 10}, true, {}); break;
      case Op::MoveOutside: input.mouse_move({-10, 10}, false, {}); break;
      case Op::LeftDown: input.mouse_down(MouseButton::Left, {5, 5}, {5, 5}, {}, now); break;
      case Op::RightDown: input.mouse_down(MouseButton::Right, {5, 5}, {5, 5}, {}, now); break;
      case Op::Up: input.mouse_up({5, 5}, {}, now); break;
      case Op::Tick:
        now += 100ms;
        input.hold_tick(now);
        break;
      case Op::AnswerFiles: answer(DragAnswer::Files{"t", {{{"a", 1}}, FileDestination::downloads}}); break;
      case Op::AnswerLarge:
        answer(DragAnswer::Files{"t", {{{"a", 900'000'000}, {"b", 900'000'000}}, FileDestination::downloads}});
        break;
      case Op::AnswerNotFiles: answer(DragAnswer::NotFiles{}); break;
      case Op::AnswerRefused: answer(DragAnswer::Refused{"No."}); break;
      case Op::TakeDragOut:
        if (auto out = input.take_drag_out()) std::move(out->job).run();
        break;
      case Op::KeyDown: input.send_event(K::Key{4, true, false, {}}); break;
      case Op::KeyUp: input.send_event(K::Key{4, false, false, {}}); break;
      case Op::ControlDown: input.send_event(K::FlagsChanged{224, Modifiers{2}}); break;
      case Op::ShiftDown: input.send_event(K::FlagsChanged{229, Modifiers{1}}); break;
      case Op::LeftShiftDown: input.send_event(K::FlagsChanged{225, Modifiers{1}}); break;
      case Op::AltDown: input.send_event(K::FlagsChanged{226, Modifiers{4}}); break;
      case Op::ModifiersUp: input.send_event(K::FlagsChanged{224, {}}); break;
      case Op::SendKey: input.send_key(25, true, false); break;
      case Op::Reset: input.reset(); break;
    }
    now += 7ms;
  }

  void answer(const DragAnswer& wanted) {
    // The host answers only a drag it was told of, at once.
    if (!host.can_answer()) return;
    input.drag_answer(host.answer(wanted));
  }

  HostInputModel host;
  PortalInput input{host, 500ms, 4, 4};
  Clock::Instant now{};
};

void expect_clean(Driver& d, const std::string& label) {
  d.input.reset();
  EXPECT_TRUE(d.host.holds_nothing()) << label;
  EXPECT_EQ(d.host.stray_releases, 0) << label;
  EXPECT_EQ(d.host.repeated_exits, 0) << label;
  EXPECT_TRUE(d.input.held_keys().empty()) << label;
  EXPECT_FALSE(d.input.held_button().has_value()) << label;
}

TEST(PortalInputModel, ScriptedSequencesLeaveNothingHeld) {
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"files while held, then released", {Op::LeftDown, Op::MoveInside, Op::MoveOutside, Op::AnswerFiles, Op::Up}},
      {"files while held, then dragged out",
       {Op::LeftDown, Op::MoveOutside, Op::AnswerFiles, Op::TakeDragOut, Op::Up}},
      {"refused while held, then reset", {Op::LeftDown, Op::MoveOutside, Op::AnswerRefused, Op::Reset}},
      {"too large while held", {Op::LeftDown, Op::MoveOutside, Op::AnswerLarge, Op::MoveOutside, Op::Up}},
      {"released early, then files", {Op::LeftDown, Op::MoveOutside, Op::Up, Op::AnswerFiles}},
      {"released early, then not files", {Op::LeftDown, Op::MoveOutside, Op::Up, Op::AnswerNotFiles}},
      {"released early, no answer",
       {Op::LeftDown, Op::MoveOutside, Op::Up, Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick,
        Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick, Op::Tick}},
      {"released early, pressed again", {Op::LeftDown, Op::MoveOutside, Op::Up, Op::LeftDown, Op::Up}},
      {"not files, exits again", {Op::LeftDown, Op::MoveOutside, Op::AnswerNotFiles, Op::MoveOutside, Op::Up}},
      {"keys and modifiers", {Op::ControlDown, Op::ShiftDown, Op::KeyDown, Op::AltDown, Op::SendKey}},
      {"both shift keys", {Op::ShiftDown, Op::LeftShiftDown, Op::ControlDown}},
      {"right button chorded", {Op::LeftDown, Op::RightDown, Op::Up, Op::Up, Op::RightDown}},
  };
  for (const Case& c : cases) {
    Driver d;
    for (const Op op : c.ops) d.run(op);
    expect_clean(d, c.name);
  }
}

TEST(PortalInputModel, RandomSequencesLeaveNothingHeld) {
  std::mt19937 random(25);
  std::uniform_int_distribution<int> pick(0, kOps - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 3000; ++round) {
    Driver d;
    std::string script;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      const int op = pick(random);
      script += std::to_string(op) + " ";
      d.run(static_cast<Op>(op));
      ASSERT_EQ(d.host.stray_releases, 0) << script;
      ASSERT_EQ(d.host.repeated_exits, 0) << script;
    }
    expect_clean(d, script);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace pavrel::portal_input_model_test
