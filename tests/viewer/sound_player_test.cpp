// The sound player with real libopus. Over 127.0.0.1 a scripted host sends a
// 1 kHz sine in 10 ms packets; the link, the sound feeder and the player
// carry it to a playback thread over a device the test drives, which must
// play the tone back. Then the player's own rules: muting, device failures,
// sound states, and stopping.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/viewer/sound/sound_feeder.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/testing/portal_over_loopback.hpp"
#include "pavrel/testing/test_playback.hpp"

namespace pavrel::sound_player_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;
using PE = PortalEvent;

constexpr float kAmplitude = 0.5F;

// Packets of a 1 kHz sine at half scale, both channels alike.
class Tone {
 public:
  Bytes next_packet() {
    std::vector<float> frame(kSoundFrameValues);
    for (std::size_t i = 0; i < kSoundFrameSamples; ++i) {
      const float v = kAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * double(n_++) / 48000.0));
      frame[2 * i] = v;
      frame[2 * i + 1] = v;
    }
    auto packet = encoder_.encode(frame);
    EXPECT_TRUE(packet.has_value());
    return packet ? *packet : Bytes{};
  }

 private:
  OpusEncoder encoder_ = *new_opus_encoder();
  std::uint64_t n_ = 0;
};

TitleBar marker(std::int32_t n) { return TitleBar{Rect{static_cast<double>(n), 0, 1, 1}, {}}; }

// The link, the feeder with the player, and the playback thread over a
// device the test ticks; the window's hold on the player is `window_hold`.
class SoundFixture : public testing::PortalOverLoopback {
 public:
  SoundFixture() {
    auto made = SoundPlayer::create(clock);
    EXPECT_TRUE(made.has_value());
    player = *made;
    window_hold = std::make_shared<SoundPlayerHold>(player);
    auto [to_pipeline, passed_on] = make_portal_event_queue(portal->backlog()->bound());
    pipeline.emplace(std::move(passed_on));
    feeder = start_thread(run_sound_feeder, std::move(portal->events()), window_hold, std::move(to_pipeline),
                          portal->backlog());
    playback = start_thread([this] { testing::run_test_playback(player, device); });
  }
  ~SoundFixture() {
    portal->close();
    if (feeder.joinable()) feeder.join();
    window_hold.reset();
    device.wake();
    if (playback.joinable()) playback.join();
  }

  void send_tone(int packets) {
    for (int i = 0; i < packets; ++i) ASSERT_TRUE(send_sound(SoundPacket{stream, sequence++, tone.next_packet()}));
  }
  // Everything the host sent before has gone through the feeder once the
  // marker comes out at the other end.
  void barrier() {
    const auto mark = marker(next_mark++);
    ASSERT_TRUE(send(CM::TitleBar{stream, mark}));
    auto event = pipeline->recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, PortalEvent(PE::TitleBar{mark}));
  }
  // One device event, and the fill it causes.
  void play(int events = 1) {
    for (int i = 0; i < events; ++i) {
      const auto before = device.fills();
      device.tick();
      ASSERT_TRUE(device.wait_for_fills(before + 1));
    }
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<SoundPlayer> player;
  std::shared_ptr<SoundPlayerHold> window_hold;
  std::optional<PortalEventReceiver> pipeline;
  testing::FakeSoundDevice device;
  std::thread feeder;
  std::thread playback;
  Tone tone;
  std::uint32_t sequence = 0;
  std::int32_t next_mark = 1;
};

struct Measure {
  double hertz = 0;
  double rms = 0;
};

// The left channel of `played` from frame `from` to `to`.
Measure measure(const std::vector<float>& played, std::size_t from, std::size_t to) {
  std::size_t crossings = 0;
  double sum = 0;
  std::size_t first = 0, last = 0;
  for (std::size_t i = from; i < to; ++i) {
    const float v = played[2 * i];
    sum += double(v) * v;
    if (i > from && played[2 * (i - 1)] < 0 && v >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  Measure m;
  if (crossings > 1) m.hertz = double(crossings - 1) * 48000.0 / double(last - first);
  m.rms = std::sqrt(sum / double(to - from));
  return m;
}

TEST(SoundPlayer, ASineFromTheHostPlaysBackAtItsFrequencyAndLevel) {
  SoundFixture f;
  f.send_tone(3);
  f.barrier();
  ASSERT_TRUE(f.device.wait_for_opens(1)) << "sound was heard";
  f.play();
  EXPECT_EQ(f.player->target_frames(), 1920u);
  for (float v : f.device.played()) ASSERT_EQ(v, 0.0F) << "30 ms buffered play nothing yet";

  f.send_tone(1);
  f.barrier();
  // From here on each event takes 10 ms and each packet brings 10 ms.
  for (int i = 0; i < 40; ++i) {
    f.play();
    f.send_tone(1);
    f.barrier();
  }
  const auto played = f.device.played();
  ASSERT_EQ(played.size(), 41u * 960u);
  // Skip the silence before play started and the codec's first 20 ms.
  const auto m = measure(played, 480 + 960, played.size() / 2);
  EXPECT_NEAR(m.hertz, 1000.0, 5.0);
  EXPECT_NEAR(m.rms, kAmplitude / std::numbers::sqrt2, 0.03);
  for (std::size_t i = 2 * 1440; i < played.size(); i += 2) {
    ASSERT_NEAR(played[i], played[i + 1], 0.05) << "both channels alike";
  }
}

TEST(SoundPlayer, ACorruptPacketBecomesTenMillisecondsOfSilence) {
  SoundFixture f;
  f.send_tone(8);
  f.barrier();
  ASSERT_TRUE(f.device.wait_for_opens(1));
  f.play(4);
  // Packet 8 (frames 3,840 to 4,319) is one libopus refuses.
  ASSERT_TRUE(f.send_sound(SoundPacket{f.stream, f.sequence++, Bytes{0x03}}));
  f.send_tone(6);
  f.barrier();
  f.play(11);
  const auto played = f.device.played();
  ASSERT_EQ(played.size(), 15u * 960u);
  std::size_t longest = 0, run = 0;
  for (std::size_t i = 2 * 960; i < played.size(); i += 2) {
    run = played[i] == 0.0F && played[i + 1] == 0.0F ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_EQ(longest, 480u);
  EXPECT_EQ(measure(played, 8 * 480, 9 * 480).rms, 0.0) << "the refused packet's place";
  EXPECT_GT(measure(played, 7 * 480, 8 * 480).rms, 0.1) << "before the gap";
  const auto after = measure(played, 9 * 480, 15 * 480);
  EXPECT_NEAR(after.hertz, 1000.0, 10.0) << "the tone goes on after the gap";
}

TEST(SoundPlayer, MutedPacketsAreNotHeardAndTheDeviceClosesAfterTwoSeconds) {
  SoundFixture f;
  f.send_tone(5);
  f.barrier();
  ASSERT_TRUE(f.device.wait_for_opens(1));
  f.play();
  EXPECT_FALSE(f.player->set_muted(true));
  f.play();
  for (std::size_t i = 960; i < f.device.played().size(); ++i) ASSERT_EQ(f.device.played()[i], 0.0F) << "emptied";

  f.clock->advance(1999ms);
  f.send_tone(5);  // muted: neither buffered nor heard
  f.barrier();
  f.play();
  EXPECT_TRUE(f.device.is_open()) << "1,999 ms after the last sound heard";
  EXPECT_TRUE(f.player->playing());
  f.clock->advance(1ms);
  f.device.tick();
  ASSERT_TRUE(f.device.wait_for_rounds(1)) << "closed, and the heard time forgotten";
  EXPECT_EQ(f.device.closes(), 1u);
  EXPECT_FALSE(f.player->playing());
  EXPECT_TRUE(f.player->set_muted(false));
  f.send_tone(4);
  f.barrier();
  ASSERT_TRUE(f.device.wait_for_opens(2)) << "unmuted sound opens the device again";
}

TEST(SoundPlayer, SoundStatesAndLostConnectionsEmptyTheBufferAndOtherEventsPassInOrder) {
  struct Case {
    const char* name;
    ControlMessage message;
    bool empties;
    std::optional<PortalEvent> passed_on;
  };
  const Case cases[] = {
      {"playing", CM::SoundState{0, SoundState::Playing{}}, false, std::nullopt},
      {"off", CM::SoundState{0, SoundState::Off{}}, true, std::nullopt},
      {"elsewhere", CM::SoundState{0, SoundState::Elsewhere{}}, true, std::nullopt},
      {"unavailable", CM::SoundState{0, SoundState::Unavailable{"no device"}}, true, std::nullopt},
      {"host locked", CM::HostLock{true}, true, PortalEvent(PE::HostLocked{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoundFixture f;
    f.send_tone(6);
    ControlMessage message = c.message;
    if (auto* state = message.get_if<CM::SoundState>()) state->streamID = f.stream;
    ASSERT_TRUE(f.send(message));
    if (c.passed_on) {
      auto event = f.pipeline->recv_until(std::chrono::steady_clock::now() + 30s);
      ASSERT_TRUE(event.has_value());
      EXPECT_EQ(*event, *c.passed_on);
    } else {
      f.barrier();
    }
    ASSERT_TRUE(f.device.wait_for_opens(1));
    f.play(3);
    const auto played = f.device.played();
    const bool silent = std::all_of(played.begin(), played.end(), [](float v) { return v == 0.0F; });
    EXPECT_EQ(silent, c.empties);
  }
}

TEST(SoundPlayer, AFailedDeviceOpenForgetsTheSoundAndTriesAgainTwoSecondsLater) {
  auto clock = std::make_shared<ManualClock>();
  auto player = *SoundPlayer::create(clock);
  testing::FakeSoundDevice device;
  device.fail_opens(1);
  auto playback = start_thread([&] { testing::run_test_playback(player, device); });
  Tone tone;
  player->push_packet(tone.next_packet());
  ASSERT_TRUE(device.wait_for_failed_opens(1));
  clock->wait_for_waiters(1);
  clock->advance(2s);
  // Heard was forgotten: the thread waits for the next sound.
  player->push_packet(tone.next_packet());
  ASSERT_TRUE(device.wait_for_opens(1));
  player->stop();
  device.wake();
  playback.join();
  EXPECT_EQ(device.closes(), 1u);
}

TEST(SoundPlayer, StoppingWakesEveryWaitAtOnce) {
  auto player = *SoundPlayer::create(system_clock());
  bool heard = true;
  auto waiting = start_thread([&] { heard = player->wait_until_heard(); });
  auto sleeping = start_thread([&] { player->sleep_until(std::chrono::hours(1)); });
  player->stop();
  waiting.join();
  sleeping.join();  // an hour's sleep ends with the stop
  EXPECT_FALSE(heard);
  EXPECT_FALSE(player->wait_until_heard()) << "also when sound had arrived before";
  player->push_packet(Tone().next_packet());
  EXPECT_FALSE(player->wait_until_heard());
}

TEST(SoundPlayer, ThePlayerStopsOnceTheFeederAndTheWindowHaveLetGo) {
  SoundFixture f;
  f.portal->close();
  f.feeder.join();
  auto closed = f.pipeline->recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_FALSE(closed.has_value()) << "the feeder's end closes the pipeline's channel";
  EXPECT_FALSE(f.player->stopped()) << "the window still holds it";
  f.window_hold.reset();
  EXPECT_TRUE(f.player->stopped());
  f.device.wake();
  f.playback.join();
}

TEST(SoundPlayer, QuietAndHeardFollowTheClock) {
  auto clock = std::make_shared<ManualClock>();
  auto player = SoundPlayer::without_decoder(clock);
  EXPECT_TRUE(player->is_quiet()) << "nothing heard yet";
  player->push_packet(Bytes{1, 2, 3});
  EXPECT_FALSE(player->is_quiet());
  clock->advance(1999ms);
  EXPECT_FALSE(player->is_quiet());
  clock->advance(1ms);
  EXPECT_TRUE(player->is_quiet());
  EXPECT_TRUE(player->wait_until_heard());
  player->clear_heard();
  EXPECT_TRUE(player->is_quiet());
  std::vector<float> out(960, 7.0F);
  player->read(out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0F; })) << "no decoder: silence";
}

}  // namespace
}  // namespace pavrel::sound_player_test
