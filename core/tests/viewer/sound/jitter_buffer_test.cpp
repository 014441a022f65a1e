// Scripts of writes and reads against the jitter buffer, each step checked
// for what it must leave behind: whether play runs, the target, the frames
// buffered, the shortfall, and how much of a read was real sound.

#include "pavrel/core/viewer/sound/jitter_buffer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pavrel::jitter_buffer_test {
namespace {

struct Step {
  enum Op { Write, Read, Clear } op = Write;
  std::uint64_t frames = 0;
  float value = 0.5F;  // of every written sample
  int repeat = 1;
  // Checked after the step (after its last repetition).
  std::optional<bool> started{};
  std::optional<std::uint64_t> target{};
  std::optional<std::uint64_t> buffered{};
  std::optional<std::uint64_t> shortfall{};
  std::optional<std::uint64_t> sound_frames{};  // leading frames of the last read that were not silence
};

Step write(std::uint64_t frames, int repeat = 1) { return Step{.op = Step::Write, .frames = frames, .repeat = repeat}; }
Step silent_write(std::uint64_t frames, int repeat = 1) {
  return Step{.op = Step::Write, .frames = frames, .value = 0.0F, .repeat = repeat};
}
Step read(std::uint64_t frames, int repeat = 1) { return Step{.op = Step::Read, .frames = frames, .repeat = repeat}; }
Step clear() { return Step{.op = Step::Clear}; }

struct Case {
  std::string name;
  std::vector<Step> steps;
};

// Steady audible play with the level after each read going 4,100 then 3,900:
// `cycles` of read 200, read 200, write 400 from 4,300 buffered.
void steady_cycles(std::vector<Step>& steps, int cycles) {
  for (int i = 0; i < cycles; ++i) {
    steps.push_back(read(200));
    steps.push_back(read(200));
    steps.push_back(write(400));
  }
}

std::vector<Case> cases() {
  std::vector<Case> all;

  all.push_back({"the fourth packet starts play",
                 {Step{.op = Step::Write, .frames = 480, .repeat = 3, .started = false, .buffered = 1440},
                  Step{.op = Step::Write, .frames = 480, .started = true, .target = 1920, .buffered = 1920},
                  Step{.op = Step::Read, .frames = 480, .started = true, .buffered = 1440, .sound_frames = 480}}});

  all.push_back({"reads while buffering give silence and count as shortfall",
                 {write(480),
                  Step{.op = Step::Read, .frames = 480, .started = false, .buffered = 480, .shortfall = 480,
                       .sound_frames = 0}}});

  all.push_back({"an audible underrun raises the target to 3,540",
                 {write(480, 4), Step{.op = Step::Read, .frames = 1620, .started = true, .buffered = 300},
                  Step{.op = Step::Read, .frames = 480, .started = false, .buffered = 0, .shortfall = 180,
                       .sound_frames = 300},
                  Step{.op = Step::Read, .frames = 480, .repeat = 2, .shortfall = 1140, .sound_frames = 0},
                  Step{.op = Step::Write, .frames = 480, .started = false, .target = 3540, .buffered = 480},
                  Step{.op = Step::Write, .frames = 480, .repeat = 7, .started = true, .buffered = 3840},
                  Step{.op = Step::Clear, .started = false, .target = 3540, .buffered = 0}}});

  all.push_back({"a silent gap leaves the target at 1,920",
                 {silent_write(480, 4), Step{.op = Step::Read, .frames = 1620, .value = 0, .buffered = 300},
                  Step{.op = Step::Read, .frames = 480, .started = false, .shortfall = 180},
                  read(480, 2),
                  Step{.op = Step::Write, .frames = 480, .value = 0.0F, .started = false, .target = 1920}}});

  all.push_back({"a burst keeps exactly the target",
                 {Step{.op = Step::Write, .frames = 480, .repeat = 14, .buffered = 6720},
                  Step{.op = Step::Write, .frames = 480, .started = true, .target = 1920, .buffered = 1920},
                  Step{.op = Step::Read, .frames = 1920, .buffered = 0, .sound_frames = 1920}}});

  {
    // Each underrun leaves 4,000 frames unserved: 1,920 → 6,400 → 9,600, and no further.
    Case c{"repeated audible underruns stop at the ceiling", {}};
    const std::uint64_t targets[] = {6400, 9600, 9600};
    std::uint64_t target = 1920;
    for (std::uint64_t next : targets) {
      c.steps.push_back(write(target));
      c.steps.push_back(Step{.op = Step::Read, .frames = target + 4000, .started = false, .shortfall = 4000});
      c.steps.push_back(Step{.op = Step::Write, .frames = 480, .target = next});
      c.steps.push_back(clear());
      target = next;
    }
    all.push_back(std::move(c));
  }

  {
    Case c{"20 s of steady play shrink the target from 4,000 to 3,520, then by 480 more", {}};
    c.steps = {write(1920), read(1920), Step{.op = Step::Read, .frames = 1600, .shortfall = 1600},
               Step{.op = Step::Write, .frames = 4300, .started = true, .target = 4000, .buffered = 4300}};
    // 960,000 frames are 2,400 cycles of 400.
    steady_cycles(c.steps, 2399);
    c.steps.push_back(Step{.op = Step::Read, .frames = 200, .target = 4000, .buffered = 4100});
    c.steps.push_back(Step{.op = Step::Read, .frames = 200, .target = 3520, .buffered = 3900});
    c.steps.push_back(write(400));
    steady_cycles(c.steps, 2399);
    c.steps.push_back(read(200));
    c.steps.push_back(Step{.op = Step::Read, .frames = 200, .target = 3040, .buffered = 3900});
    all.push_back(std::move(c));
  }

  {
    Case c{"a silent stream shrinks straight towards the floor", {}};
    c.steps = {write(1920), read(1920), Step{.op = Step::Read, .frames = 1600},
               Step{.op = Step::Write, .frames = 4300, .value = 0.0F, .target = 4000}};
    for (int i = 0; i < 2400; ++i) {
      c.steps.push_back(Step{.op = Step::Read, .frames = 200, .value = 0.0F});
      c.steps.push_back(Step{.op = Step::Read, .frames = 200, .value = 0.0F});
      c.steps.push_back(silent_write(400));
    }
    // No level is recorded while nothing is audible, so the need is the floor.
    c.steps.push_back(Step{.op = Step::Clear, .target = 3520});
    all.push_back(std::move(c));
  }
  return all;
}

TEST(JitterBuffer, WriteAndReadScripts) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    JitterBuffer buffer;
    std::vector<float> out;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      for (int r = 0; r < s.repeat; ++r) {
        switch (s.op) {
          case Step::Write: {
            std::vector<float> samples(2 * s.frames, s.value);
            buffer.write(samples);
            break;
          }
          case Step::Read:
            out.assign(2 * s.frames, 9.0F);
            buffer.read(out);
            break;
          case Step::Clear:
            buffer.clear();
            break;
        }
      }
      if (s.started) {
        EXPECT_EQ(buffer.started(), *s.started);
      }
      if (s.target) {
        EXPECT_EQ(buffer.target(), *s.target);
      }
      if (s.buffered) {
        EXPECT_EQ(buffer.buffered_frames(), *s.buffered);
      }
      if (s.shortfall) {
        EXPECT_EQ(buffer.shortfall(), *s.shortfall);
      }
      if (s.sound_frames) {
        std::uint64_t sound = 0;
        while (sound < out.size() / 2 && out[2 * sound] != 0.0F) ++sound;
        EXPECT_EQ(sound, *s.sound_frames);
        for (std::size_t k = 2 * sound; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0F) << "the rest is silence";
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(JitterBuffer, ANotANumberSampleNeverCountsAsAudible) {
  JitterBuffer buffer;
  std::vector<float> samples(2 * 1920, std::numeric_limits<float>::quiet_NaN());
  buffer.write(samples);
  std::vector<float> out(2 * 1920);
  buffer.read(out);
  out.assign(2 * 480, 1.0F);
  buffer.read(out);
  EXPECT_FALSE(buffer.growth_pending()) << "a gap after NaN sound is a silent gap";
}

}  // namespace
}  // namespace pavrel::jitter_buffer_test
