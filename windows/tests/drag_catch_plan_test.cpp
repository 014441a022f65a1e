// The steps that take the files of a drag that left a shared window, over a
// scripted desk and a clock moved by hand.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/drag_catch_plan.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace pavrel::win::drag_catch_plan_test {
namespace {

using namespace std::chrono_literals;
using Entered = CatcherEvent::Entered;
using Dropped = CatcherEvent::Dropped;

constexpr VirtualScreen kScreen{-1920, -200, 3840, 1280};

// Records what the plan asks of the desk, as text, in order.
class ScriptedDesk final : public CatchDesk {
 public:
  std::optional<ScreenPoint> at = ScreenPoint{500, 400};
  bool answers = true;
  // Called with the number of records sent so far, after each send.
  std::function<void(int)> on_send;
  std::function<void()> on_show;

  std::optional<ScreenPoint> cursor() override {
    note("cursor");
    return at;
  }
  bool show_catcher(ScreenPoint point) override {
    note("show " + std::to_string(point.x) + "," + std::to_string(point.y));
    if (answers && on_show) on_show();
    return answers;
  }
  void hide_catcher() override { note("hide"); }
  VirtualScreen virtual_screen() override { return kScreen; }
  void send(const InputRecord& record) override {
    int count = 0;
    {
      std::lock_guard held(mutex);
      records.push_back(record);
      count = static_cast<int>(records.size());
    }
    note(record.flags & kMouseLeftUp ? "release" : "move");
    sends.store(count);
    if (on_send) on_send(count);
  }
  void sleep(std::chrono::milliseconds duration) override { note("sleep " + std::to_string(duration.count())); }

  std::vector<std::string> log() {
    std::lock_guard held(mutex);
    return actions;
  }

  std::mutex mutex;
  std::vector<std::string> actions;
  std::vector<InputRecord> records;
  std::atomic<int> sends{0};

 private:
  void note(std::string what) {
    std::lock_guard held(mutex);
    actions.push_back(std::move(what));
  }
};

// An event that arrives `after` into a wait of the plan, or only time.
struct Step {
  std::chrono::milliseconds after;
  std::optional<CatcherEvent> event;
  // The event comes only once the plan has ended: the clock's move alone
  // must have ended the wait.
  bool late = false;
};

struct Caught {
  CaughtDrag result;
  std::vector<std::string> actions;
};

// Runs one catch on its own thread: events waiting before it starts, then
// the enter wait's step (after the nudge) and the drop wait's steps (after
// the release), each applied once the plan waits on the clock.
Caught catch_with(ScriptedDesk& desk, std::vector<CatcherEvent> before, std::optional<Step> enter,
               std::vector<Step> drop) {
  ManualClock clock;
  auto [events, receiver] = make_channel<CatcherEvent>();
  for (auto& event : before) events.send(std::move(event));
  DragCatchPlan catcher(std::move(receiver));
  std::atomic<bool> done{false};
  std::optional<CaughtDrag> result;
  std::thread plan([&] {
    result = catcher.run(desk, clock);
    done = true;
  });
  auto apply = [&](int sends, const Step& step) {
    while (!done && (desk.sends.load() < sends || clock.waiting() == 0)) std::this_thread::yield();
    if (done) return;
    clock.advance(step.after);
    if (step.late) {
      // Bounded: a plan that missed its deadline would wait for ever.
      const auto limit = std::chrono::steady_clock::now() + 10s;
      while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      EXPECT_TRUE(done) << "the wait ended at its deadline";
    }
    if (step.event) events.send(*step.event);
  };
  if (enter) apply(2, *enter);
  for (const Step& step : drop) apply(3, step);
  // Whatever is left runs out: the plan's waits end on the clock.
  while (!done) {
    if (clock.waiting() > 0) clock.advance(10s);
    std::this_thread::yield();
  }
  plan.join();
  return Caught{*result, desk.log()};
}

const std::vector<std::string> kNotFiles = {"cursor", "show 500,400", "move", "sleep 40", "move", "hide"};
const std::vector<std::string> kReleased = {"cursor", "show 500,400", "move", "sleep 40", "move", "release", "hide"};

TEST(DragCatchPlan, AnswersByWhatTheCatcherSaw) {
  const std::filesystem::path a = "C:/Users/u/a.txt", b = "C:/Users/u/b.txt";
  const CaughtDrag not_files{CaughtDrag::NotFiles{}};
  const CaughtDrag refused{CaughtDrag::Refused{kDragEndedText}};
  const CaughtDrag files{CaughtDrag::Files{{a, b}}};
  struct Row {
    const char* name;
    std::optional<Step> enter;
    std::vector<Step> drop;
    CaughtDrag result;
    std::vector<std::string> actions;
  };
  const Row rows[] = {
      {"two files", Step{20ms, Entered{true}}, {Step{90ms, Dropped{{a, b}}}}, files, kReleased},
      {"nothing dragged", std::nullopt, {}, not_files, kNotFiles},
      {"text is refused at the enter", Step{0ms, Entered{false}}, {}, not_files, kNotFiles},
      {"a drop before any enter", Step{5ms, Dropped{{a}}}, {}, not_files, kNotFiles},
      {"entered at 299 ms", Step{299ms, Entered{true}}, {Step{0ms, Dropped{{a, b}}}}, files, kReleased},
      {"entered at 300 ms is too late", Step{300ms, Entered{true}, true}, {}, not_files, kNotFiles},
      {"dropped at 1.499 s", Step{0ms, Entered{true}}, {Step{1499ms, Dropped{{a, b}}}}, files, kReleased},
      {"dropped at 1.5 s is too late", Step{0ms, Entered{true}}, {Step{1500ms, Dropped{{a, b}}, true}}, refused, kReleased},
      {"only enters until the deadline",
       Step{0ms, Entered{true}},
       {Step{100ms, Entered{true}}, Step{100ms, Entered{false}}, Step{1300ms, std::nullopt}},
       refused,
       kReleased},
      {"enters, then the files", Step{0ms, Entered{true}}, {Step{100ms, Entered{true}}, Step{100ms, Dropped{{a, b}}}},
       files, kReleased},
      {"an empty drop", Step{0ms, Entered{true}}, {Step{60ms, Dropped{}}}, refused, kReleased},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDesk desk;
    const Caught run = catch_with(desk, {}, row.enter, row.drop);
    EXPECT_EQ(run.result, row.result);
    EXPECT_EQ(run.actions, row.actions);
  }
}

TEST(DragCatchPlan, FailingDeskGivesNotFilesWithoutHiding) {
  struct Row {
    const char* name;
    bool cursor;
    bool answers;
    std::vector<std::string> actions;
  };
  const Row rows[] = {
      {"cursor unknown", false, true, {"cursor"}},
      {"catcher window not answering", true, false, {"cursor", "show 500,400"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDesk desk;
    if (!row.cursor) desk.at.reset();
    desk.answers = row.answers;
    const Caught run = catch_with(desk, {}, std::nullopt, {});
    EXPECT_EQ(run.result, CaughtDrag{CaughtDrag::NotFiles{}});
    EXPECT_EQ(run.actions, row.actions);
  }
}

TEST(DragCatchPlan, EventsOfAnEarlierCatchAreDropped) {
  ScriptedDesk desk;
  const Caught run = catch_with(desk, {Entered{true}, Dropped{{"C:/old.txt"}}}, std::nullopt, {});
  EXPECT_EQ(run.result, CaughtDrag{CaughtDrag::NotFiles{}});
  EXPECT_EQ(run.actions, kNotFiles);
}

TEST(DragCatchPlan, NudgesAndReleasesAtTheCursor) {
  ScriptedDesk desk;
  desk.at = ScreenPoint{-1000, -100};
  catch_with(desk, {}, Step{0ms, Entered{true}}, {Step{0ms, Dropped{{"C:/a"}}}});
  const auto record = [](ScreenPoint p, bool release) {
    const AbsolutePoint abs = absolute_point(p, kScreen);
    return InputRecord{InputRecord::Kind::mouse, static_cast<std::int32_t>(abs.dx), static_cast<std::int32_t>(abs.dy),
                       0, 0, release ? 0xC005u : 0xC001u};
  };
  EXPECT_EQ(desk.records, (std::vector<InputRecord>{record({-999, -100}, false), record({-1000, -100}, false),
                                                     record({-1000, -100}, true)}));
  EXPECT_EQ(desk.records[1].dx, (-1000 + 1920) * 65535 / 3839);
}

TEST(DragCatchPlan, TwoCallersTakeTurns) {
  ScriptedDesk desk;
  auto [events, receiver] = make_channel<CatcherEvent>();
  DragCatchPlan catcher(std::move(receiver));
  // The catcher's drop target answers at once: an accepting enter when it
  // is shown, the files at the release.
  desk.on_show = [&events = events] { events.send(Entered{true}); };
  desk.on_send = [&events = events](int count) {
    if (count % 3 == 0) events.send(Dropped{{"C:/f" + std::to_string(count / 3)}});
  };
  ManualClock clock;
  std::vector<CaughtDrag> results(2);
  std::thread first([&] { results[0] = catcher.run(desk, clock); });
  std::thread second([&] { results[1] = catcher.run(desk, clock); });
  first.join();
  second.join();
  for (const auto& result : results) EXPECT_TRUE(std::holds_alternative<CaughtDrag::Files>(result.value));
  std::vector<std::string> expected = kReleased;
  expected.insert(expected.end(), kReleased.begin(), kReleased.end());
  EXPECT_EQ(desk.log(), expected) << "the second catch starts after the first has hidden the catcher";
}

TEST(DragCatchPlan, CatcherPointsAreSigned32Bits) {
  struct Row {
    std::uint64_t wparam;
    std::int64_t lparam;
    ScreenPoint point;
  };
  const Row rows[] = {
      {100, 200, {100, 200}},
      {static_cast<std::uint64_t>(-100), -50, {-100, -50}},
      {0xFFFFFF9Cull, 0xFFFFFFCEll, {-100, -50}},
      {0x1234567800000010ull, 0x7FFFFFFF00000020ll, {16, 32}},
  };
  for (const Row& row : rows) EXPECT_EQ(catcher_point(row.wparam, row.lparam), row.point);
  EXPECT_EQ(catcher_corner({-100, 30}), (ScreenPoint{-124, 6}));
}

}  // namespace
}  // namespace pavrel::win::drag_catch_plan_test
