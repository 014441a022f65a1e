// The reports a viewer can repeat at its rate reach the app at most once a
// second of their kind, each saying how many like it were held back, and
// none is lost: what is held goes at the session's tick once its second has
// passed, or at its end.

#include "pavrel/core/host/activity_gate.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace pavrel::activity_gate_test {
namespace {

using namespace std::chrono_literals;
using A = HostActivity;

A refused(std::uint32_t stream, std::uint64_t more = 0) { return A::InputRefused{stream, InputRefusal::covered, more}; }
A pasted(std::string format, std::uint64_t more = 0) {
  return A::Clipboard{TransferDirection::received, {std::move(format)}, more};
}

// A record from the viewer, the session's tick, or its end, at a time after
// the session's start.
struct Tick {};
struct End {};
struct Step {
  std::chrono::milliseconds at;
  std::variant<A, Tick, End> what;
};

std::vector<A> run(const std::vector<Step>& steps) {
  const Clock::Instant start{};
  ActivityGate gate;
  std::vector<A> reported;
  for (const Step& step : steps) {
    if (const auto* record = std::get_if<A>(&step.what)) {
      if (auto passed = gate.pass(*record, start + step.at)) reported.push_back(std::move(*passed));
    } else {
      const auto released = std::holds_alternative<Tick>(step.what) ? gate.due(start + step.at) : gate.rest();
      reported.insert(reported.end(), released.begin(), released.end());
    }
  }
  return reported;
}

TEST(ActivityGate, RepeatedKindsGoOnceASecondWithTheirCount) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<A> reported;
  };
  const Case cases[] = {
      {"the first of its kind goes at once", {{0ms, refused(1)}}, {refused(1)}},
      {"a burst goes as its first, then its newest at the first tick a second on, counting the rest",
       {{0ms, refused(1)}, {100ms, refused(2)}, {200ms, refused(3)}, {300ms, refused(4)}, {999ms, Tick{}},
        {1000ms, Tick{}}, {5000ms, Tick{}}},
       {refused(1), refused(4, 2)}},
      {"one a second or later goes at once with the count held back before it",
       {{0ms, refused(1)}, {300ms, refused(2)}, {600ms, refused(3)}, {1000ms, refused(4)}, {1500ms, Tick{}},
        {2000ms, refused(5)}},
       {refused(1), refused(4, 2), refused(5)}},
      {"the second counts from a line the tick wrote",
       {{0ms, refused(1)}, {500ms, refused(2)}, {1250ms, Tick{}}, {1500ms, refused(3)}, {2000ms, Tick{}},
        {2250ms, Tick{}}},
       {refused(1), refused(2), refused(3)}},
      {"the end reports what is held, whatever its second",
       {{0ms, refused(1)}, {10ms, refused(2)}, {20ms, refused(3)}, {30ms, End{}}, {40ms, End{}}},
       {refused(1), refused(3, 1)}},
      {"each kind has its own second",
       {{0ms, refused(1)}, {0ms, pasted("text")}, {10ms, pasted("png")}, {10ms, refused(2)}, {20ms, refused(3)},
        {1000ms, Tick{}}},
       {refused(1), pasted("text"), refused(3, 1), pasted("png")}},
      {"what a viewer cannot repeat at its rate goes every time",
       {{0ms, A::StreamOpened{"Notes", 1}},
        {0ms, A::StreamOpened{"Notes", 2}},
        {0ms, A::Clipboard{TransferDirection::sent, {"text"}}},
        {0ms, A::Clipboard{TransferDirection::sent, {"text"}}},
        {0ms, A::Left{"Desk"}}},
       {A::StreamOpened{"Notes", 1}, A::StreamOpened{"Notes", 2}, A::Clipboard{TransferDirection::sent, {"text"}},
        A::Clipboard{TransferDirection::sent, {"text"}}, A::Left{"Desk"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.reported) << c.name;
}

// A viewer refusing input a thousand times a second for ten seconds, with
// the session ticking four times a second: eleven lines at most, and their
// counts add up to every refusal.
TEST(ActivityGate, AFloodMakesALineASecondAndLosesNone) {
  std::vector<Step> steps;
  constexpr int kRecords = 10'000;
  for (int i = 0; i < kRecords; ++i) {
    const std::chrono::milliseconds at(i);
    steps.push_back({at, refused(static_cast<std::uint32_t>(i))});
    if (i % 250 == 0) steps.push_back({at, Tick{}});
  }
  steps.push_back({std::chrono::milliseconds(kRecords), End{}});
  const auto reported = run(steps);
  EXPECT_LE(reported.size(), 11u);
  std::uint64_t counted = 0;
  for (const A& record : reported) counted += 1 + record.get_if<A::InputRefused>()->more;
  EXPECT_EQ(counted, std::uint64_t{kRecords});
  EXPECT_EQ(reported.back(), refused(kRecords - 1, reported.back().get_if<A::InputRefused>()->more));
}

}  // namespace
}  // namespace pavrel::activity_gate_test
