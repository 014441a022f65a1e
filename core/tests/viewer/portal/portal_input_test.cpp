// The portal's input state machine, driven as the window drives it, with a
// sink that records what would go to the host.

#include "pavrel/core/viewer/portal/portal_input.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pavrel::portal_input_test {
namespace {

using namespace std::chrono_literals;
using K = InputEventKinds;
using Instant = Clock::Instant;

struct DragExitedSent {
  bool operator==(const DragExitedSent&) const = default;
};
using Sent = std::variant<InputEvent, DragExitedSent>;

class RecordingSink final : public InputSink {
 public:
  void send_input(const InputEvent& event) override { sent.emplace_back(event); }
  void drag_exited() override { sent.emplace_back(DragExitedSent{}); }
  DragFetch drag_fetch() override {
    return [this](const std::string& token, const std::vector<OfferedFile>& files) {
      fetched.emplace_back(token, files);
      return TransferResult(TransferResult::Done{});
    };
  }
  // The input events sent since the last call, in order.
  std::vector<InputEvent> take_events() {
    std::vector<InputEvent> events;
    for (auto& item : sent) {
      if (auto* event = std::get_if<InputEvent>(&item)) events.push_back(*event);
    }
    sent.clear();
    return events;
  }
  std::vector<Sent> sent;
  std::vector<std::pair<std::string, std::vector<OfferedFile>>> fetched;
};

Instant at_ms(std::int64_t ms) { return Instant(std::chrono::milliseconds(ms)); }

struct InputFixture : ::testing::Test {
  RecordingSink sink;
  PortalInput input{sink, 500ms, 4, 4};
};

// ---- click counts ----

struct ClickCase {
  const char* name;
  MouseButton first_button;
  WindowPixel first_at;
  std::int64_t second_after_ms;
  MouseButton second_button;
  WindowPixel second_at;
  std::int64_t second_count;
};

TEST_F(InputFixture, ClickCountsFollowTimeDistanceAndButton) {
  const ClickCase cases[] = {
      {"close in time and place", MouseButton::Left, {10, 10}, 300, MouseButton::Left, {12, 12}, 2},
      {"exactly at the limits", MouseButton::Left, {10, 10}, 500, MouseButton::Left, {14, 6}, 2},
      {"too late", MouseButton::Left, {10, 10}, 600, MouseButton::Left, {10, 10}, 1},
      {"too far in x", MouseButton::Left, {10, 10}, 100, MouseButton::Left, {15, 10}, 1},
      {"too far in y", MouseButton::Left, {10, 10}, 100, MouseButton::Left, {10, 5}, 1},
      {"another button", MouseButton::Left, {10, 10}, 10, MouseButton::Right, {10, 10}, 1},
  };
  for (const ClickCase& c : cases) {
    RecordingSink s;
    PortalInput in{s, 500ms, 4, 4};
    in.mouse_down(c.first_button, c.first_at, {1, 1}, {}, at_ms(1000));
    in.mouse_up({1, 1}, {}, at_ms(1000));
    in.mouse_down(c.second_button, c.second_at, {2, 2}, {}, at_ms(1000 + c.second_after_ms));
    const auto events = s.take_events();
    ASSERT_EQ(events.size(), 3U) << c.name;
    const auto* down = events[2].get_if<K::MouseDown>();
    ASSERT_NE(down, nullptr) << c.name;
    EXPECT_EQ(down->clickCount, c.second_count) << c.name;
    EXPECT_EQ(down->button, c.second_button) << c.name;
  }
}

TEST_F(InputFixture, ClickCountsOfASequence) {
  // 300 ms and 2 px apart: 1 then 2 (and the release carries the count);
  // 600 ms later: 1; a right press right after a left one: 1.
  input.mouse_down(MouseButton::Left, {100, 100}, {50, 50}, {}, at_ms(0));
  input.mouse_up({50, 50}, {}, at_ms(50));
  input.mouse_down(MouseButton::Left, {102, 102}, {51, 51}, {}, at_ms(300));
  input.mouse_up({51, 51}, {}, at_ms(350));
  input.mouse_down(MouseButton::Left, {102, 102}, {51, 51}, {}, at_ms(900));
  input.mouse_up({51, 51}, {}, at_ms(950));
  input.mouse_down(MouseButton::Right, {102, 102}, {51, 51}, {}, at_ms(960));
  const std::vector<InputEvent> expected = {
      K::MouseDown{MouseButton::Left, {50, 50}, 1, {}},  K::MouseUp{MouseButton::Left, {50, 50}, 1, {}},
      K::MouseDown{MouseButton::Left, {51, 51}, 2, {}},  K::MouseUp{MouseButton::Left, {51, 51}, 2, {}},
      K::MouseDown{MouseButton::Left, {51, 51}, 1, {}},  K::MouseUp{MouseButton::Left, {51, 51}, 1, {}},
      K::MouseDown{MouseButton::Right, {51, 51}, 1, {}},
  };
  EXPECT_EQ(sink.take_events(), expected);
}

TEST_F(InputFixture, ASecondButtonWhileOneIsHeldIsNotPassedOn) {
  input.mouse_down(MouseButton::Left, {1, 1}, {1, 1}, {}, at_ms(0));
  input.mouse_down(MouseButton::Right, {1, 1}, {1, 1}, {}, at_ms(10));
  EXPECT_TRUE(input.mouse_up({1, 1}, {}, at_ms(20)) == false);
  EXPECT_FALSE(input.mouse_up({1, 1}, {}, at_ms(30)));
  const std::vector<InputEvent> expected = {
      K::MouseDown{MouseButton::Left, {1, 1}, 1, {}},
      K::MouseUp{MouseButton::Left, {1, 1}, 1, {}},
  };
  EXPECT_EQ(sink.take_events(), expected);
}

TEST_F(InputFixture, MovesAreDragsWhileAButtonIsHeld) {
  input.mouse_move({1, 2}, true, Modifiers{Modifiers::Shift});
  input.mouse_down(MouseButton::Right, {0, 0}, {3, 4}, {}, at_ms(0));
  input.mouse_move({5, 6}, false, {});
  input.mouse_up({5, 6}, {}, at_ms(5));
  const std::vector<InputEvent> expected = {
      K::MouseMove{{1, 2}, Modifiers{Modifiers::Shift}},
      K::MouseDown{MouseButton::Right, {3, 4}, 1, {}},
      K::MouseDrag{MouseButton::Right, {5, 6}, {}},
      K::MouseUp{MouseButton::Right, {5, 6}, 1, {}},
  };
  EXPECT_EQ(sink.take_events(), expected);
  EXPECT_EQ(input.drag_state(), DragState::Idle);  // only the left button drags files
}

// ---- held keys and reset ----

TEST_F(InputFixture, FocusLossReleasesKeysThenModifiersInOrder) {
  input.send_event(K::FlagsChanged{224, Modifiers{Modifiers::Control}});
  input.send_event(K::FlagsChanged{225, Modifiers{Modifiers::Control | Modifiers::Shift}});
  input.send_event(K::Key{4, true, false, Modifiers{Modifiers::Control | Modifiers::Shift}});
  sink.take_events();
  EXPECT_FALSE(input.reset());
  const std::vector<InputEvent> expected = {
      K::Key{4, false, false, {}},
      K::FlagsChanged{224, Modifiers{Modifiers::Shift}},
      K::FlagsChanged{225, {}},
  };
  EXPECT_EQ(sink.take_events(), expected);
  EXPECT_TRUE(input.held_keys().empty());
  EXPECT_TRUE(input.held_modifiers().empty());
  EXPECT_FALSE(input.reset());
  EXPECT_TRUE(sink.take_events().empty());
}

TEST_F(InputFixture, ReleasingTwoModifiersOfOneKindLeavesNeitherHeld) {
  // Right Shift, then left Shift and left Control: the first release must not
  // carry Shift, or it would read as a press of right Shift.
  input.send_event(K::FlagsChanged{229, Modifiers{1}});
  input.send_event(K::FlagsChanged{225, Modifiers{1}});
  input.send_event(K::FlagsChanged{224, Modifiers{3}});
  sink.take_events();
  input.reset();
  const std::vector<InputEvent> expected = {
      K::FlagsChanged{229, Modifiers{2}},
      K::FlagsChanged{225, Modifiers{2}},
      K::FlagsChanged{224, {}},
  };
  EXPECT_EQ(sink.take_events(), expected);
  EXPECT_TRUE(input.held_modifiers().empty());
}

TEST_F(InputFixture, TrackHeldInput) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::vector<std::uint16_t> keys;
    std::vector<std::uint16_t> modifiers;
  };
  const Case cases[] = {
      {"repeat adds no duplicate", {K::Key{4, true, false, {}}, K::Key{4, true, true, {}}}, {4}, {}},
      {"release removes", {K::Key{4, true, false, {}}, K::Key{5, true, false, {}}, K::Key{4, false, false, {}}},
       {5}, {}},
      {"release of an unheld key", {K::Key{9, false, false, {}}}, {}, {}},
      {"modifier down then up", {K::FlagsChanged{229, Modifiers{1}}, K::FlagsChanged{229, {}}}, {}, {}},
      {"repressed modifier moves to the end",
       {K::FlagsChanged{226, Modifiers{4}}, K::FlagsChanged{231, Modifiers{12}}, K::FlagsChanged{226, Modifiers{12}}},
       {}, {231, 226}},
      {"caps lock is not tracked", {K::FlagsChanged{57, Modifiers{16}}}, {}, {}},
      {"pointer events are not tracked", {K::MouseDown{}, K::Scroll{}}, {}, {}},
  };
  for (const Case& c : cases) {
    RecordingSink s;
    PortalInput in{s, 500ms, 4, 4};
    for (const InputEvent& e : c.events) in.track_held_input(e);
    EXPECT_EQ(in.held_keys(), c.keys) << c.name;
    EXPECT_EQ(in.held_modifiers(), c.modifiers) << c.name;
  }
}

struct DroppingSink final : InputSink {
  void send_input(const InputEvent&) override {}
  void drag_exited() override {}
  DragFetch drag_fetch() override { return nullptr; }
};

TEST(PortalInputHeldLists, KeptWhenSendsAreDropped) {
  DroppingSink dropping;
  PortalInput input{dropping, 500ms, 4, 4};
  input.send_event(K::Key{30, true, false, {}});
  input.send_event(K::FlagsChanged{227, Modifiers{8}});
  EXPECT_EQ(input.held_keys(), (std::vector<std::uint16_t>{30}));
  EXPECT_EQ(input.held_modifiers(), (std::vector<std::uint16_t>{227}));
}

TEST_F(InputFixture, ResetReleasesAHeldButtonAtTheLastPosition) {
  input.mouse_down(MouseButton::Middle, {0, 0}, {1, 1}, Modifiers{2}, at_ms(0));
  input.mouse_move({7, 8}, true, {});
  input.send_event(K::FlagsChanged{226, Modifiers{4}});  // held back, never sent
  input.set_swallowed_key(0x56);
  sink.take_events();
  EXPECT_TRUE(input.reset());
  const std::vector<InputEvent> expected = {K::MouseUp{MouseButton::Middle, {7, 8}, 1, {}}};
  EXPECT_EQ(sink.take_events(), expected);
  EXPECT_FALSE(input.swallowed_key().has_value());
  EXPECT_FALSE(input.alt_held_back());
  EXPECT_FALSE(input.mouse_up({7, 8}, {}, at_ms(5)));
  EXPECT_TRUE(sink.take_events().empty());
}

// ---- the Alt hold-back ----

TEST_F(InputFixture, AltWaitsPastPointerMovesForTheNextEvent) {
  const InputEvent alt = K::FlagsChanged{226, Modifiers{Modifiers::Alt}};
  input.send_event(alt);
  input.mouse_move({1, 1}, true, Modifiers{4});
  input.mouse_move({2, 2}, true, Modifiers{4});
  input.mouse_move({3, 3}, true, Modifiers{4});
  input.mouse_down(MouseButton::Left, {3, 3}, {3, 3}, Modifiers{4}, at_ms(0));
  const std::vector<InputEvent> expected = {
      K::MouseMove{{1, 1}, Modifiers{4}}, K::MouseMove{{2, 2}, Modifiers{4}}, K::MouseMove{{3, 3}, Modifiers{4}},
      alt, K::MouseDown{MouseButton::Left, {3, 3}, 1, Modifiers{4}},
  };
  EXPECT_EQ(sink.take_events(), expected);
  EXPECT_EQ(input.held_modifiers(), (std::vector<std::uint16_t>{226}));
}

TEST_F(InputFixture, FilterKeyEvent) {
  const InputEvent left_alt = K::FlagsChanged{226, Modifiers{4}};
  const InputEvent right_alt = K::FlagsChanged{230, Modifiers{4}};
  const InputEvent alt_up = K::FlagsChanged{226, {}};
  const InputEvent move = K::MouseMove{{1, 1}, {}};
  const InputEvent key = K::Key{4, true, false, {}};
  struct Step {
    InputEvent in;
    std::vector<InputEvent> out;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"two alt presses: the first goes when the second comes", {{left_alt, {}}, {right_alt, {left_alt}}}},
      {"alt release is not held back", {{left_alt, {}}, {alt_up, {left_alt, alt_up}}}},
      {"a key brings the alt out first", {{right_alt, {}}, {move, {move}}, {key, {right_alt, key}}}},
      {"nothing held back", {{key, {key}}, {move, {move}}}},
  };
  for (const Case& c : cases) {
    RecordingSink s;
    PortalInput in{s, 500ms, 4, 4};
    for (const Step& step : c.steps) EXPECT_EQ(in.filter_key_event(step.in), step.out) << c.name;
  }
}

// ---- Control shortcuts ----

TEST_F(InputFixture, SendKeyWithShiftWithoutControlSendsSixEvents) {
  input.send_key(25, true, false);
  const Modifiers cs{Modifiers::Control | Modifiers::Shift};
  const std::vector<InputEvent> expected = {
      K::FlagsChanged{224, Modifiers{2}}, K::FlagsChanged{225, Modifiers{3}}, K::Key{25, true, false, cs},
      K::Key{25, false, false, cs},       K::FlagsChanged{225, Modifiers{2}}, K::FlagsChanged{224, {}},
  };
  EXPECT_EQ(sink.take_events(), expected);
  EXPECT_TRUE(input.held_keys().empty());
  EXPECT_TRUE(input.held_modifiers().empty());
}

TEST(KeyInputEvents, Table) {
  const Modifiers c{Modifiers::Control};
  const Modifiers cs{Modifiers::Control | Modifiers::Shift};
  struct Case {
    bool shift;
    bool control_held;
    std::vector<InputEvent> events;
  };
  const Case cases[] = {
      {false, true, {K::Key{25, true, false, c}, K::Key{25, false, false, c}}},
      {true, true, {K::Key{25, true, false, cs}, K::Key{25, false, false, cs}}},
      {false, false,
       {K::FlagsChanged{224, c}, K::Key{25, true, false, c}, K::Key{25, false, false, c}, K::FlagsChanged{224, {}}}},
  };
  for (const Case& k : cases) EXPECT_EQ(key_input_events(25, k.shift, k.control_held), k.events);
}

TEST_F(InputFixture, DeferredKeyGoesOnce) {
  input.send_deferred_key(false);
  EXPECT_TRUE(sink.take_events().empty());
  input.set_deferred_key(25, false);
  input.send_deferred_key(true);
  const Modifiers c{Modifiers::Control};
  EXPECT_EQ(sink.take_events(), (std::vector<InputEvent>{K::Key{25, true, false, c}, K::Key{25, false, false, c}}));
  input.send_deferred_key(true);
  EXPECT_TRUE(sink.take_events().empty());
}

// ---- events the window builds ----

TEST(WindowEvents, WheelAndKeyMessages) {
  const Point p{3, 4};
  const Modifiers m{Modifiers::Shift};
  EXPECT_EQ(wheel_input_event(p, 120, 0, m), InputEvent(K::Scroll{p, 0, 1, false, m}));
  EXPECT_EQ(wheel_input_event(p, -240, 0, {}), InputEvent(K::Scroll{p, 0, -2, false, {}}));
  EXPECT_EQ(wheel_input_event(p, 0, 120, {}), InputEvent(K::Scroll{p, -1, 0, false, {}}));
  EXPECT_EQ(wheel_input_event(p, 60, -60, {}), InputEvent(K::Scroll{p, 0.5, 0.5, false, {}}));

  struct Case {
    std::uint16_t usage;
    bool flags;
  };
  for (const Case c : {Case{224, true}, Case{231, true}, Case{57, true}, Case{223, false}, Case{232, false},
                       Case{4, false}}) {
    const InputEvent event = key_message_event(c.usage, true, true, m);
    if (c.flags) {
      EXPECT_EQ(event, InputEvent(K::FlagsChanged{c.usage, m})) << c.usage;
    } else {
      EXPECT_EQ(event, InputEvent(K::Key{c.usage, true, true, m})) << c.usage;
    }
  }
}

// ---- dragging files out ----

DragAnswer files_answer(std::vector<std::int64_t> sizes, std::string token = "t1") {
  DragAnswer::Files files{std::move(token), {}};
  int n = 0;
  for (const auto size : sizes) files.offer.files.push_back({"f" + std::to_string(n++), size});
  return files;
}

TEST(CheckDragOffer, EveryCell) {
  using Kind = DragOutcome::Kind;
  const DragAnswer small = files_answer({10, 20});
  const DragAnswer large = files_answer({700'000'000, 700'000'000, 600'000'000});
  const DragAnswer not_files = DragAnswer::NotFiles{};
  const DragAnswer refused = DragAnswer::Refused{"Folders can't be dragged out yet."};
  const std::string too_much = "That's more than 1 GB, too much to drag across.";
  const std::string too_soon = "Let go too soon: drag the files out again and keep holding.";
  struct Case {
    DragState state;
    const DragAnswer& answer;
    DragOutcome outcome;
  };
  const Case cases[] = {
      {DragState::Idle, small, {Kind::Ignore, DragState::Idle, {}}},
      {DragState::Idle, not_files, {Kind::Ignore, DragState::Idle, {}}},
      {DragState::Idle, refused, {Kind::Ignore, DragState::Idle, {}}},
      {DragState::Armed, small, {Kind::Ignore, DragState::Armed, {}}},
      {DragState::Armed, not_files, {Kind::Ignore, DragState::Armed, {}}},
      {DragState::Armed, refused, {Kind::Ignore, DragState::Armed, {}}},
      {DragState::AnsweredWhileHeld, small, {Kind::Ignore, DragState::AnsweredWhileHeld, {}}},
      {DragState::AnsweredWhileHeld, not_files, {Kind::Ignore, DragState::AnsweredWhileHeld, {}}},
      {DragState::AnsweredWhileHeld, refused, {Kind::Ignore, DragState::AnsweredWhileHeld, {}}},
      {DragState::Exited, small, {Kind::TakeOffer, DragState::AnsweredWhileHeld, {}}},
      {DragState::Exited, large, {Kind::Notice, DragState::AnsweredWhileHeld, too_much}},
      {DragState::Exited, not_files, {Kind::Ignore, DragState::Armed, {}}},
      {DragState::Exited, refused, {Kind::Notice, DragState::AnsweredWhileHeld, "Folders can't be dragged out yet."}},
      {DragState::Released, small, {Kind::Notice, DragState::Idle, too_soon}},
      {DragState::Released, large, {Kind::Notice, DragState::Idle, too_soon}},
      {DragState::Released, not_files, {Kind::Release, DragState::Idle, {}}},
      {DragState::Released, refused, {Kind::Notice, DragState::Idle, "Folders can't be dragged out yet."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_drag_offer(c.state, c.answer), c.outcome) << static_cast<int>(c.state);
  }
}

TEST(OfferedBytes, SaturatesAndIgnoresNegativeSizes) {
  struct Case {
    std::vector<std::int64_t> sizes;
    std::int64_t total;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {{}, 0},
      {{1'000'000'000}, 1'000'000'000},
      {{-5, 10}, 10},
      {{std::numeric_limits<std::int64_t>::min(), 3}, 3},
      {{kMax, kMax, 1}, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offered_bytes(files_answer(c.sizes).get_if<DragAnswer::Files>()->offer.files), c.total);
  }
  EXPECT_EQ(check_drag_offer(DragState::Exited, files_answer({1'000'000'000})).kind, DragOutcome::Kind::TakeOffer);
  EXPECT_EQ(check_drag_offer(DragState::Exited, files_answer({1'000'000'000, 1})).kind, DragOutcome::Kind::Notice);
  EXPECT_EQ(check_drag_offer(DragState::Exited, files_answer({kMax, kMax})).kind, DragOutcome::Kind::Notice);
}

struct DragFixture : InputFixture {
  // Presses inside, moves inside then out: the drag has exited.
  void drag_out() {
    input.mouse_down(MouseButton::Left, {10, 10}, {10, 10}, {}, at_ms(0));
    input.mouse_move({20, 10}, true, {});
    input.mouse_move({-5, 10}, false, {});
    input.mouse_move({-9, 10}, false, {});
  }
  std::size_t drag_exits() const {
    std::size_t n = 0;
    for (const auto& item : sink.sent) n += std::holds_alternative<DragExitedSent>(item) ? 1 : 0;
    return n;
  }
};

TEST_F(DragFixture, LeavingWithTheButtonHeldSendsDragExitedOnceAndKeepsDragging) {
  drag_out();
  EXPECT_EQ(input.drag_state(), DragState::Exited);
  EXPECT_EQ(drag_exits(), 1U);
  const std::vector<InputEvent> expected = {
      K::MouseDown{MouseButton::Left, {10, 10}, 1, {}},
      K::MouseDrag{MouseButton::Left, {20, 10}, {}},
      K::MouseDrag{MouseButton::Left, {-5, 10}, {}},
      K::MouseDrag{MouseButton::Left, {-9, 10}, {}},
  };
  EXPECT_EQ(sink.take_events(), expected);
}

TEST_F(DragFixture, APressThatStartsOutsideExitsAtOnce) {
  input.mouse_down(MouseButton::Left, {10, 10}, {10, 10}, {}, at_ms(0));
  input.mouse_move({-1, 10}, false, {});
  EXPECT_EQ(input.drag_state(), DragState::Exited);
  EXPECT_EQ(drag_exits(), 1U);
}

TEST_F(DragFixture, NotFilesRearmsAndANewExitSendsAgain) {
  drag_out();
  EXPECT_TRUE(std::holds_alternative<PortalInputActionKinds::Nothing>(input.drag_answer(DragAnswer::NotFiles{}).value()));
  EXPECT_EQ(input.drag_state(), DragState::Armed);
  input.mouse_move({-10, 10}, false, {});
  EXPECT_EQ(drag_exits(), 2U);
  sink.take_events();
  // The second exit waits for its own answer.
  EXPECT_TRUE(input.mouse_up({-10, 10}, {}, at_ms(100)));
  EXPECT_TRUE(sink.take_events().empty());
  input.drag_answer(DragAnswer::NotFiles{});
  EXPECT_EQ(sink.take_events(), (std::vector<InputEvent>{K::MouseUp{MouseButton::Left, {-10, 10}, 1, {}}}));
}

TEST_F(DragFixture, TooLargeOfferGivesTheNoticeAndTheReleaseIsNeverSent) {
  drag_out();
  sink.take_events();
  const auto action = input.drag_answer(files_answer({700'000'000, 700'000'000, 600'000'000}));
  ASSERT_TRUE(action.is<PortalInputAction::Notice>());
  EXPECT_EQ(action.get_if<PortalInputAction::Notice>()->text, "That's more than 1 GB, too much to drag across.");
  input.mouse_move({-20, 10}, false, {});
  EXPECT_FALSE(input.mouse_up({-20, 10}, {}, at_ms(200)));
  EXPECT_TRUE(sink.take_events().empty());
  EXPECT_FALSE(input.offer_pending());
  EXPECT_EQ(input.drag_state(), DragState::Idle);
}

TEST_F(DragFixture, FilesWhileHeldStartADragOutWithItsJob) {
  drag_out();
  sink.take_events();
  ASSERT_TRUE(input.drag_answer(files_answer({5, 6}, "tok")).is<PortalInputAction::StartDragOut>());
  EXPECT_EQ(input.drag_state(), DragState::AnsweredWhileHeld);
  // Moves after the answer mean nothing to the host.
  input.mouse_move({-30, 10}, false, {});
  EXPECT_TRUE(sink.take_events().empty());

  auto out = input.take_drag_out();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->files, (std::vector<OfferedFile>{{"f0", 5}, {"f1", 6}}));
  EXPECT_EQ(out->job.token(), "tok");
  EXPECT_FALSE(input.held_button().has_value());
  EXPECT_FALSE(input.take_drag_out().has_value());
  EXPECT_TRUE(std::move(out->job).run().is<TransferResult::Done>());
  ASSERT_EQ(sink.fetched.size(), 1U);
  EXPECT_EQ(sink.fetched[0].first, "tok");
  EXPECT_EQ(sink.fetched[0].second.size(), 2U);

  // The drag-out loop owned the mouse: a late release and a reset send nothing.
  EXPECT_FALSE(input.mouse_up({0, 0}, {}, at_ms(300)));
  EXPECT_FALSE(input.reset());
  EXPECT_TRUE(sink.take_events().empty());
}

TEST_F(DragFixture, ReleaseWhileAnsweredIsSwallowed) {
  drag_out();
  input.drag_answer(files_answer({1}));
  sink.take_events();
  EXPECT_FALSE(input.mouse_up({-9, 10}, {}, at_ms(100)));
  EXPECT_TRUE(sink.take_events().empty());
  EXPECT_EQ(input.drag_state(), DragState::Idle);
  // The offer stays until the window takes it.
  EXPECT_TRUE(input.take_drag_out().has_value());
}

TEST_F(DragFixture, ResetAfterTheAnswerSendsNoRelease) {
  drag_out();
  input.drag_answer(DragAnswer::Refused{"No."});
  sink.take_events();
  EXPECT_TRUE(input.reset());
  EXPECT_TRUE(sink.take_events().empty());
}

TEST_F(DragFixture, ResetWhileExitedReleasesTheButton) {
  drag_out();
  sink.take_events();
  EXPECT_TRUE(input.reset());
  EXPECT_EQ(sink.take_events(), (std::vector<InputEvent>{K::MouseUp{MouseButton::Left, {-9, 10}, 1, {}}}));
  // The answer now finds no drag waiting.
  EXPECT_TRUE(input.drag_answer(files_answer({1})).is<PortalInputAction::Nothing>());
  EXPECT_FALSE(input.offer_pending());
}

TEST_F(DragFixture, HeldBackReleaseGoesAtTheFirstTickAfterTheHold) {
  drag_out();
  sink.take_events();
  EXPECT_TRUE(input.mouse_up({-9, 12}, Modifiers{1}, at_ms(1000)));
  EXPECT_TRUE(input.release_pending());
  EXPECT_TRUE(sink.take_events().empty());
  for (std::int64_t t = 1100; t < 2500; t += 100) {
    EXPECT_FALSE(input.hold_tick(at_ms(t)).has_value()) << t;
  }
  EXPECT_TRUE(sink.take_events().empty());
  const auto due = input.hold_tick(at_ms(2500));
  ASSERT_TRUE(due.has_value());
  EXPECT_TRUE(due->is<PortalInputAction::Nothing>());
  EXPECT_EQ(sink.take_events(), (std::vector<InputEvent>{K::MouseUp{MouseButton::Left, {-9, 12}, 1, Modifiers{1}}}));
  EXPECT_FALSE(input.release_pending());
  EXPECT_FALSE(input.hold_tick(at_ms(2600)).has_value());
}

TEST_F(DragFixture, AnswersAfterAnEarlyRelease) {
  struct Case {
    const char* name;
    DragAnswer answer;
    std::optional<std::string> notice;
    bool release_sent;
  };
  const Case cases[] = {
      {"files", files_answer({1}), "Let go too soon: drag the files out again and keep holding.", false},
      {"refused", DragAnswer::Refused{"Nope."}, "Nope.", false},
      {"not files", DragAnswer::NotFiles{}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    RecordingSink s;
    PortalInput in{s, 500ms, 4, 4};
    in.mouse_down(MouseButton::Left, {1, 1}, {1, 1}, {}, at_ms(0));
    in.mouse_move({-1, 1}, false, {});
    EXPECT_TRUE(in.mouse_up({-1, 1}, {}, at_ms(10)));
    s.take_events();
    const auto action = in.drag_answer(c.answer);
    if (c.notice) {
      ASSERT_TRUE(action.is<PortalInputAction::Notice>()) << c.name;
      EXPECT_EQ(action.get_if<PortalInputAction::Notice>()->text, *c.notice) << c.name;
    } else {
      EXPECT_TRUE(action.is<PortalInputAction::Nothing>()) << c.name;
    }
    EXPECT_EQ(s.take_events().size(), c.release_sent ? 1U : 0U) << c.name;
    EXPECT_FALSE(in.release_pending()) << c.name;
    EXPECT_EQ(in.drag_state(), DragState::Idle) << c.name;
    // Nothing is left to send late, nor on a reset.
    EXPECT_FALSE(in.hold_tick(at_ms(5000)).has_value()) << c.name;
    EXPECT_FALSE(in.reset()) << c.name;
    EXPECT_TRUE(s.take_events().empty()) << c.name;
    EXPECT_FALSE(in.offer_pending()) << c.name;
  }
}

TEST_F(DragFixture, ResetSendsAPendingRelease) {
  drag_out();
  input.mouse_up({-9, 10}, {}, at_ms(100));
  sink.take_events();
  EXPECT_FALSE(input.reset());
  EXPECT_EQ(sink.take_events(), (std::vector<InputEvent>{K::MouseUp{MouseButton::Left, {-9, 10}, 1, {}}}));
  EXPECT_FALSE(input.hold_tick(at_ms(5000)).has_value());
}

TEST_F(DragFixture, ANewLeftPressDropsAWaitingRelease) {
  drag_out();
  input.mouse_up({-9, 10}, {}, at_ms(100));
  sink.take_events();
  input.mouse_down(MouseButton::Left, {10, 10}, {10, 10}, {}, at_ms(200));
  input.mouse_up({10, 10}, {}, at_ms(250));
  const auto events = sink.take_events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_TRUE(events[0].is<K::MouseDown>());
  EXPECT_TRUE(events[1].is<K::MouseUp>());
  EXPECT_FALSE(input.hold_tick(at_ms(5000)).has_value());
  EXPECT_TRUE(sink.take_events().empty());
}

TEST_F(DragFixture, LaterAnswerReplacesAnOlderOffer) {
  drag_out();
  input.drag_answer(files_answer({1}, "old"));
  input.mouse_up({0, 0}, {}, at_ms(10));
  drag_out();
  input.drag_answer(files_answer({2}, "new"));
  auto out = input.take_drag_out();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->job.token(), "new");
}

TEST_F(DragFixture, AnOfferNotTakenEndsWithItsDrag) {
  struct Case {
    const char* name;
    bool by_reset;
  };
  for (const Case c : {Case{"reset", true}, Case{"new left press", false}}) {
    RecordingSink s;
    PortalInput in{s, 500ms, 4, 4};
    in.mouse_down(MouseButton::Left, {1, 1}, {1, 1}, {}, at_ms(0));
    in.mouse_move({-1, 1}, false, {});
    in.drag_answer(files_answer({1}));
    in.mouse_up({-1, 1}, {}, at_ms(10));
    if (c.by_reset) {
      in.reset();
    } else {
      in.mouse_down(MouseButton::Left, {1, 1}, {1, 1}, {}, at_ms(2000));
    }
    EXPECT_FALSE(in.take_drag_out().has_value()) << c.name;
  }
}

TEST_F(DragFixture, TakingAnOfferLeavesALaterPressToTheHost) {
  drag_out();
  input.drag_answer(files_answer({1}));
  input.mouse_up({-1, 1}, {}, at_ms(10));
  input.mouse_down(MouseButton::Right, {1, 1}, {1, 1}, {}, at_ms(20));
  ASSERT_TRUE(input.take_drag_out().has_value());
  EXPECT_EQ(input.held_button(), (PortalInput::HeldButton{MouseButton::Right, 1}));
  sink.take_events();
  EXPECT_TRUE(input.reset());
  EXPECT_EQ(sink.take_events(), (std::vector<InputEvent>{K::MouseUp{MouseButton::Right, {1, 1}, 1, {}}}));
}

}  // namespace
}  // namespace pavrel::portal_input_test
