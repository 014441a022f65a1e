#include "pavrel/core/host/sound_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace pavrel::sound_rules_test {
namespace {

// One thing that happens to a session's streams, as the session would call
// the rules for it.
struct Open {
  std::uint32_t id;
  std::string bundle;
};
struct Ready {
  std::uint32_t id;
};
struct SetSound {
  std::uint32_t id;
  bool on;
};
struct Started {
  std::uint32_t id;
};
struct Failed {
  std::uint32_t id;
  std::string reason;
};
struct Close {
  std::uint32_t id;
};
using Step = std::variant<Open, Ready, SetSound, Started, Failed, Close>;

struct Board {
  StreamSounds streams;
  std::uint64_t openings = 0;
  std::map<std::uint32_t, bool> workers;  // worker running, per stream
  std::map<std::uint32_t, bool> sending;  // the workers' flags

  SoundActions apply(const Step& step) {
    SoundActions actions = std::visit(
        [this](const auto& s) -> SoundActions {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, Open>) {
            StreamSound sound;
            sound.bundle_id = s.bundle;
            sound.opening = ++openings;
            streams[s.id] = sound;
            return {};
          } else if constexpr (std::is_same_v<S, Ready>) {
            return start_sound(streams, s.id);
          } else if constexpr (std::is_same_v<S, SetSound>) {
            return set_sound(streams, s.id, s.on);
          } else if constexpr (std::is_same_v<S, Started>) {
            return sound_started(streams, s.id);
          } else if constexpr (std::is_same_v<S, Failed>) {
            return sound_failed(streams, s.id, SoundState::Unavailable{s.reason});
          } else {
            // The session stops the stream's worker with the stream, then
            // takes the close step.
            if (streams.contains(s.id)) {
              workers[s.id] = false;
              sending.erase(s.id);
            }
            return sound_closed(streams, s.id);
          }
        },
        step);
    const std::uint32_t id = std::visit([](const auto& s) { return s.id; }, step);
    if (actions.stop_worker) {
      EXPECT_TRUE(workers[id]) << "stopping a worker that does not run";
      workers[id] = false;
      sending.erase(id);
    }
    if (actions.start_worker) {
      EXPECT_FALSE(workers[id]) << "a second worker for one stream";
      workers[id] = true;
      sending[id] = false;
    }
    for (const auto& f : actions.sending) {
      EXPECT_TRUE(workers[f.stream_id]) << "flag for a stream without a worker";
      sending[f.stream_id] = f.sending;
    }
    return actions;
  }
};

const SoundState kPlaying = SoundState::Playing{};
const SoundState kElsewhere = SoundState::Elsewhere{};
const SoundState kOff = SoundState::Off{};

struct Case {
  std::string name;
  std::vector<Step> setup;  // notices not checked
  std::vector<Step> steps;
  std::vector<SoundNotice> notices;          // sent during steps, in order
  std::map<std::uint32_t, bool> sending;     // the running workers' flags afterwards
};

TEST(SoundRules, OneStreamPerApplicationPlays) {
  const std::vector<Case> cases = {
      {"a lone stream plays once its thread runs",
       {Open{1, "app"}},
       {Ready{1}, Started{1}},
       {{1, kPlaying}},
       {{1, true}}},
      {"nothing is told while the thread starts",
       {Open{1, "app"}},
       {Ready{1}},
       {},
       {{1, false}}},
      {"the later stream of one application plays, the earlier is told elsewhere",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}},
       {Started{2}},
       {{1, kElsewhere}, {2, kPlaying}},
       {{1, false}, {2, true}}},
      {"the opening order decides, not the stream id nor the start order",
       {Open{9, "app"}, Open{3, "app"}, Ready{9}, Ready{3}, Started{3}},
       {Started{9}},
       // 3 was opened later: it keeps playing and 9 is told elsewhere
       {{9, kElsewhere}},
       {{3, true}, {9, false}}},
      {"closing the later stream lets the earlier play",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}, Started{2}},
       {Close{2}},
       {{1, kPlaying}},
       {{1, true}}},
      {"closing the playing one of three hands the sound to the next latest, the earliest is not told again",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}, Started{2}, Open{3, "app"}, Ready{3},
        Started{3}},
       {Close{3}},
       {{2, kPlaying}},
       {{1, false}, {2, true}}},
      {"closing a stream told elsewhere tells nothing",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}, Started{2}},
       {Close{1}},
       {},
       {{2, true}}},
      {"different applications both play",
       {Open{1, "a"}, Ready{1}, Started{1}, Open{2, "b"}, Ready{2}},
       {Started{2}},
       {{2, kPlaying}},
       {{1, true}, {2, true}}},
      {"off for a stream told elsewhere sends off",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}, Started{2}},
       {SetSound{1, false}},
       {{1, kOff}},
       {{2, true}}},
      {"on again sends nothing until its new thread started",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}, Started{2}, SetSound{1, false}},
       {SetSound{1, true}},
       {},
       {{1, false}, {2, true}}},
      {"on again, once started, is elsewhere again",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}, Started{2}, SetSound{1, false},
        SetSound{1, true}},
       {Started{1}},
       {{1, kElsewhere}},
       {{1, false}, {2, true}}},
      {"off for the playing stream hands the sound to the other",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}, Started{2}},
       {SetSound{2, false}},
       {{2, kOff}, {1, kPlaying}},
       {{1, true}}},
      {"off twice tells off twice and stops nothing the second time",
       {Open{1, "app"}, Ready{1}, Started{1}},
       {SetSound{1, false}, SetSound{1, false}},
       {{1, kOff}, {1, kOff}},
       {}},
      {"on for a stream that already has a worker starts nothing",
       {Open{1, "app"}, Ready{1}},
       {SetSound{1, true}, Started{1}, SetSound{1, true}},
       {{1, kPlaying}},
       {{1, true}}},
      {"a stream whose sound was turned off before it became ready starts no sound",
       {Open{1, "app"}, SetSound{1, false}},
       {Ready{1}},
       {},
       {}},
      {"a capture that fails tells unavailable with the reason and stops the worker",
       {Open{1, "app"}, Ready{1}},
       {Failed{1, "no sound here"}},
       {{1, SoundState::Unavailable{"no sound here"}}},
       {}},
      {"a failed stream takes no part: the other of the application keeps playing",
       {Open{1, "app"}, Ready{1}, Started{1}, Open{2, "app"}, Ready{2}},
       {Failed{2, "gone"}},
       {{2, SoundState::Unavailable{"gone"}}},
       {{1, true}}},
      {"a started report after the sound was turned off changes nothing",
       {Open{1, "app"}, Ready{1}, SetSound{1, false}},
       {Started{1}},
       {},
       {}},
      {"reports and requests for unknown streams change nothing",
       {Open{1, "app"}, Ready{1}, Started{1}},
       {Started{7}, Failed{7, "x"}, SetSound{7, false}, SetSound{7, true}, Close{7}, Ready{7}},
       {},
       {{1, true}}},
      {"an unchanged state is not told again",
       {Open{1, "a"}, Ready{1}, Started{1}, Open{2, "b"}, Ready{2}, Started{2}},
       {Close{2}},
       {},
       {{1, true}}},
      {"closing a stream without sound stops no worker",
       {Open{1, "app"}},
       {Close{1}},
       {},
       {}},
  };
  for (const auto& c : cases) {
    Board board;
    for (const auto& s : c.setup) board.apply(s);
    std::vector<SoundNotice> notices;
    for (const auto& s : c.steps) {
      for (auto& n : board.apply(s).notices) notices.push_back(n);
    }
    EXPECT_EQ(notices.size(), c.notices.size()) << c.name;
    EXPECT_EQ(notices, c.notices) << c.name;
    EXPECT_EQ(board.sending, c.sending) << c.name;
  }
}

TEST(SoundRules, AStreamStartsOneWorker) {
  Board board;
  board.apply(Open{1, "app"});
  EXPECT_TRUE(board.apply(Ready{1}).start_worker);
  EXPECT_FALSE(board.apply(Ready{1}).start_worker);
  board.apply(Started{1});
  board.apply(Close{1});
  EXPECT_TRUE(board.streams.empty());
}

}  // namespace
}  // namespace pavrel::sound_rules_test
