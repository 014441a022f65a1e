// The playback loop over a scripted output on a manual clock: every wait of
// the stream moves the clock on (by the event's period, or by the whole
// time-out when no event comes), so 2 s of playback run in a moment.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/sound_output_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/opus_encoder.hpp"

namespace {
// Allocations made while `counting` is on and the script itself is not
// running: what the loop allocates while a stream plays.
std::atomic<std::size_t> allocations{0};
std::atomic<bool> counting{false};
thread_local int in_script = 0;
}  // namespace

// g++ sees this malloc and the free below meet through inlined code and
// takes them for a mismatched pair; they are this file's own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (counting.load() && in_script == 0) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pavrel::win::sound_output_loop_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// What one opened stream does; built up from the plain stream, which gets
// an event every 10 ms and never fails.
struct StreamScript {
  bool first_write_fails = false;
  bool start_fails = false;
  int write_fails_at = 0;           // the n-th write fails (the first write is 1); 0: none
  milliseconds event_every = 10ms;  // 0: no event ever, every wait times out
  std::vector<milliseconds> steps;  // the first waits' advances, each ending in an event
  int changed_at_check = 0;         // the n-th device check answers true; 0: never
  bool sound_after_close = false;   // sound arrives right after the close; else the player stops

  StreamScript failing_first_write() const { return with([](StreamScript& s) { s.first_write_fails = true; }); }
  StreamScript failing_start() const { return with([](StreamScript& s) { s.start_fails = true; }); }
  StreamScript failing_write(int n) const { return with([n](StreamScript& s) { s.write_fails_at = n; }); }
  StreamScript without_events() const { return with([](StreamScript& s) { s.event_every = 0ms; }); }
  StreamScript waits(std::vector<milliseconds> advances) const {
    return with([&](StreamScript& s) { s.steps = advances; });
  }
  StreamScript changed_at(int n) const { return with([n](StreamScript& s) { s.changed_at_check = n; }); }
  StreamScript then_sound() const { return with([](StreamScript& s) { s.sound_after_close = true; }); }

 private:
  template <class F>
  StreamScript with(F change) const {
    StreamScript copy = *this;
    change(copy);
    return copy;
  }
};
const StreamScript plain;

struct Entry {
  enum Kind { open, open_failed, write, start, wait, check, close } kind;
  long long ms;
  bool playing;
  bool signalled = false;
};

class Script;

class ScriptedStream final : public SoundStream {
 public:
  ScriptedStream(Script& script, StreamScript plan) : script_(script), plan_(std::move(plan)) {
    buffer_.resize(960);
  }
  ~ScriptedStream() override;
  std::expected<void, std::string> write(const SoundFill& fill) override;
  std::expected<void, std::string> start() override;
  bool wait(milliseconds timeout) override;
  bool device_changed() override;

 private:
  Script& script_;
  StreamScript plan_;
  std::vector<float> buffer_;
  int writes_ = 0, checks_ = 0;
  std::size_t step_ = 0;
};

// The opener and the record of every call, in order.
class Script {
 public:
  Script(std::shared_ptr<ManualClock> clock, std::shared_ptr<SoundPlayer> player, std::deque<std::optional<StreamScript>> opens)
      : clock(std::move(clock)), player(std::move(player)), opens_(std::move(opens)) {
    log_.reserve(4096);
  }

  std::expected<std::unique_ptr<SoundStream>, std::string> open() {
    Paused paused;
    std::optional<StreamScript> plan;
    {
      std::lock_guard held(mutex_);
      if (!opens_.empty()) {
        plan = opens_.front();
        opens_.pop_front();
      }
    }
    if (!plan) {
      note(Entry::open_failed);
      return std::unexpected(std::string("Sound: no device"));
    }
    note(Entry::open);
    return std::make_unique<ScriptedStream>(*this, *plan);
  }
  SoundOpener opener() {
    return [this] { return open(); };
  }

  void note(Entry::Kind kind, bool signalled = false) {
    {
      std::lock_guard held(mutex_);
      log_.push_back(Entry{kind, ms(), player->playing(), signalled});
    }
    changed_.notify_all();
  }
  long long ms() const { return std::chrono::duration_cast<milliseconds>(clock->now().time_since_epoch()).count(); }

  std::vector<Entry> log() const {
    std::lock_guard held(mutex_);
    return log_;
  }
  std::size_t count(Entry::Kind kind) const {
    std::lock_guard held(mutex_);
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const Entry& e) { return e.kind == kind; }));
  }
  std::vector<long long> times(Entry::Kind kind) const {
    std::vector<long long> out;
    for (const Entry& e : log()) {
      if (e.kind == kind) out.push_back(e.ms);
    }
    return out;
  }
  // For the tests that run the loop on a thread of its own.
  bool wait_for(Entry::Kind kind, std::size_t n) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, 30s, [&] {
      return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const Entry& e) { return e.kind == kind; })) >= n;
    });
  }

  std::vector<milliseconds> asked_waits;
  bool all_zeros = true;  // every fill wrote silence
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<SoundPlayer> player;

  // The script's own bookkeeping is not the loop's allocation.
  struct Paused {
    Paused() { ++in_script; }
    ~Paused() { --in_script; }
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::optional<StreamScript>> opens_;
  std::vector<Entry> log_;
};

void heard(SoundPlayer& player) { player.push_packet(std::vector<std::uint8_t>{1}); }

ScriptedStream::~ScriptedStream() {
  counting.store(false);
  Script::Paused paused;
  script_.note(Entry::close);
  if (plan_.sound_after_close) {
    heard(*script_.player);
  } else {
    script_.player->stop();
  }
}

std::expected<void, std::string> ScriptedStream::write(const SoundFill& fill) {
  Script::Paused paused;
  ++writes_;
  std::fill(buffer_.begin(), buffer_.end(), 7.0F);
  {
    --in_script;  // the player's read is the loop's own work
    fill(buffer_);
    ++in_script;
  }
  script_.all_zeros = script_.all_zeros && std::all_of(buffer_.begin(), buffer_.end(), [](float v) { return v == 0.0F; });
  script_.note(Entry::write);
  if ((writes_ == 1 && plan_.first_write_fails) || writes_ == plan_.write_fails_at) {
    return std::unexpected(std::string("no room"));
  }
  return {};
}

std::expected<void, std::string> ScriptedStream::start() {
  Script::Paused paused;
  script_.note(Entry::start);
  if (plan_.start_fails) return std::unexpected(std::string("won't start"));
  counting.store(true);
  return {};
}

bool ScriptedStream::wait(milliseconds timeout) {
  Script::Paused paused;
  script_.asked_waits.push_back(timeout);
  milliseconds advance = timeout;
  bool signalled = false;
  if (step_ < plan_.steps.size()) {
    advance = plan_.steps[step_++];
    signalled = true;
  } else if (plan_.event_every > 0ms && plan_.event_every <= timeout) {
    advance = plan_.event_every;
    signalled = true;
  }
  script_.clock->advance(advance);
  script_.note(Entry::wait, signalled);
  return signalled;
}

bool ScriptedStream::device_changed() {
  Script::Paused paused;
  ++checks_;
  script_.note(Entry::check);
  return checks_ == plan_.changed_at_check;
}

struct Fixture {
  explicit Fixture(std::deque<std::optional<StreamScript>> opens, bool with_decoder = false)
      : clock(std::make_shared<ManualClock>()),
        player(with_decoder ? *SoundPlayer::create(clock) : SoundPlayer::without_decoder(clock)),
        script(clock, player, std::move(opens)) {}
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<SoundPlayer> player;
  Script script;
};

std::vector<long long> every(long long from, long long to, long long step) {
  std::vector<long long> out;
  for (long long t = from; t <= to; t += step) out.push_back(t);
  return out;
}

TEST(RenderSound, AStreamPlaysWhileSoundArrivesAndClosesOnQuietFailureOrDeviceChange) {
  const struct {
    const char* name;
    std::deque<std::optional<StreamScript>> opens;
    std::size_t writes;
    std::vector<long long> checks;
    std::vector<long long> closes;
    std::size_t starts;
  } cases[] = {
      {"events every 10 ms: checks every 500 ms, closed 2 s after the sound", {plain}, 201,
       {500, 1000, 1500, 2000}, {2000}, 1},
      {"no events: a check at every 100 ms time-out", {plain.without_events()}, 1, every(100, 2000, 100),
       {2000}, 1},
      {"still open at 1.999 s, closed at 2 s", {plain.waits({1999ms, 1ms})}, 3, {1999}, {2000}, 1},
      {"the device changes at the second check", {plain.changed_at(2)}, 101, {500, 1000}, {1000}, 1},
      {"the third write fails", {plain.failing_write(3)}, 3, {}, {20}, 1},
      {"the first write fails: closed at once", {plain.failing_first_write()}, 1, {}, {0}, 0},
      {"start fails: closed at once", {plain.failing_start()}, 1, {}, {0}, 1},
      {"a failed first write, then the next sound plays at once, without a back-off",
       {plain.failing_first_write().then_sound(), plain.failing_write(2)}, 3, {},
       {0, 10}, 1},
      {"a device change, then the next sound opens again",
       {plain.changed_at(1).then_sound(), plain.without_events()}, 52,
       every(500, 2500, 100), {500, 2500}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.opens);
    heard(*f.player);
    render_sound(f.player, f.script.opener());
    EXPECT_EQ(f.script.count(Entry::write), c.writes);
    EXPECT_EQ(f.script.times(Entry::check), c.checks);
    EXPECT_EQ(f.script.times(Entry::close), c.closes);
    EXPECT_EQ(f.script.count(Entry::start), c.starts);
    EXPECT_EQ(f.script.count(Entry::open), c.opens.size());
    EXPECT_EQ(f.script.count(Entry::open_failed), 0u);
    for (milliseconds asked : f.script.asked_waits) EXPECT_EQ(asked, 100ms);
    // Playing exactly from a successful start to the close.
    bool after_start = false;
    for (const Entry& e : f.script.log()) {
      SCOPED_TRACE("call " + std::to_string(e.kind) + " at " + std::to_string(e.ms) + " ms");
      switch (e.kind) {
        case Entry::open:
          after_start = false;
          EXPECT_FALSE(e.playing);
          break;
        case Entry::start:
          after_start = true;
          EXPECT_FALSE(e.playing);
          break;
        case Entry::close:
        case Entry::open_failed:
          EXPECT_FALSE(e.playing);
          break;
        case Entry::write:
          EXPECT_EQ(e.playing, after_start);
          break;
        case Entry::wait:
        case Entry::check:
          EXPECT_TRUE(e.playing);
          break;
      }
    }
    EXPECT_FALSE(f.player->playing());
  }
}

TEST(RenderSound, NoStreamOpensUntilSoundIsHeardAndAStopEndsTheWait) {
  Fixture f({plain});
  auto loop = start_thread([&] { render_sound(f.player, f.script.opener()); });
  f.player->stop();
  loop.join();
  EXPECT_EQ(f.script.count(Entry::open), 0u);
}

TEST(RenderSound, AFailedOpenForgetsTheSoundAndTriesAgainTwoSecondsLater) {
  Fixture f({std::nullopt, std::nullopt, plain});
  heard(*f.player);
  auto loop = start_thread([&] { render_sound(f.player, f.script.opener()); });
  ASSERT_TRUE(f.script.wait_for(Entry::open_failed, 1));
  while (f.clock->waiting() == 0) std::this_thread::yield();
  // Sound heard during the back-off does not cut it short.
  heard(*f.player);
  f.clock->advance(1999ms);
  while (f.clock->waiting() == 0) std::this_thread::yield();
  EXPECT_EQ(f.script.count(Entry::open_failed), 1u) << "still backing off at 1.999 s";
  f.clock->advance(1ms);
  ASSERT_TRUE(f.script.wait_for(Entry::open_failed, 2)) << "tried again at 2 s";
  while (f.clock->waiting() == 0) std::this_thread::yield();
  f.clock->advance(2s);
  // The sound was forgotten at the failure: nothing is opened until more comes.
  heard(*f.player);
  ASSERT_TRUE(f.script.wait_for(Entry::close, 1));
  loop.join();
  EXPECT_EQ(f.script.times(Entry::open_failed), (std::vector<long long>{0, 2000}));
  EXPECT_EQ(f.script.times(Entry::open), (std::vector<long long>{4000}));
}

TEST(RenderSound, AStopDuringTheBackOffEndsTheLoop) {
  Fixture f({std::nullopt});
  heard(*f.player);
  auto loop = start_thread([&] { render_sound(f.player, f.script.opener()); });
  ASSERT_TRUE(f.script.wait_for(Entry::open_failed, 1));
  while (f.clock->waiting() == 0) std::this_thread::yield();
  f.player->stop();
  loop.join();  // without the clock moving
  EXPECT_EQ(f.script.count(Entry::open_failed), 1u);
  EXPECT_EQ(f.script.ms(), 0);
}

TEST(RenderSound, APlayerWithoutADecoderPlaysZeros) {
  Fixture f({plain});
  heard(*f.player);
  render_sound(f.player, f.script.opener());
  EXPECT_EQ(f.script.count(Entry::write), 201u);
  EXPECT_TRUE(f.script.all_zeros);
}

TEST(RenderSound, NothingIsAllocatedWhileAStreamPlays) {
  Fixture f({plain.changed_at(3)}, true);
  ASSERT_TRUE(f.player->has_decoder());
  auto encoder = *new_opus_encoder();
  std::vector<float> frame(kSoundFrameValues, 0.25F);
  for (int i = 0; i < 20; ++i) {
    auto packet = encoder.encode(frame);
    ASSERT_TRUE(packet.has_value());
    f.player->push_packet(*packet);
  }
  allocations.store(0);
  render_sound(f.player, f.script.opener());
  EXPECT_EQ(f.script.count(Entry::check), 3u);
  EXPECT_FALSE(f.script.all_zeros) << "the tone was played";
  EXPECT_EQ(allocations.load(), 0u);
}

}  // namespace
}  // namespace pavrel::win::sound_output_loop_test
