// A portal's sound output on the fixture's render endpoint, which plays into
// a file: what `write` hands Windows must reach the file exactly, and the
// playback thread must play a tone from the player until the sound goes
// quiet, then end once the holds are let go.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/win32/sound_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/windows/win32/app_sound_capture.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"

namespace pavrel::win::sound_output_test {
namespace {

using namespace std::chrono_literals;
using testing::ramp_value;

// Bounds on waits for Wine's audio thread, which plays the fixture at about
// one and a half times real time: generous, so a loaded machine still passes.
constexpr auto kPlayLimit = 20s;

std::string out_path() { return testing::sound_dir() + "/out.raw"; }

// The device empties the file when a stream opens; an earlier run's file
// must not pass for this run's sound before then.
void remove_played() { DeleteFileA(out_path().c_str()); }

std::vector<float> played() {
  const std::vector<char> bytes = testing::read_all(out_path());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

bool poll_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(5);
  }
  return true;
}

TEST(SoundOutput, WhatWriteHandsWindowsReachesTheDeviceExactly) {
  if (testing::sound_dir().empty()) GTEST_SKIP() << "needs the fixture device (ALSA_CONFIG_PATH)";
  remove_played();
  init_com();
  auto output = SoundOutput::open();
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_FALSE((*output)->device_id().empty());
  EXPECT_GE((*output)->buffer_frames(), 960u) << "20 ms at least";
  std::uint32_t next = 0;
  const SoundFill ramp = [&](std::span<float> out) {
    for (std::size_t i = 0; i + 1 < out.size(); i += 2, ++next) {
      out[i] = ramp_value(next);
      out[i + 1] = -ramp_value(next);
    }
  };
  ASSERT_TRUE((*output)->write(ramp).has_value());
  ASSERT_TRUE((*output)->start().has_value());
  int events = 0;
  while (next < 48'000 && events < 1000) {
    if ((*output)->wait(100ms)) ++events;
    ASSERT_TRUE((*output)->write(ramp).has_value());
    EXPECT_FALSE((*output)->device_changed());
  }
  output->reset();
  // What was written reached the file unchanged and in order. Wine fills
  // with silence where the buffer ran dry (after the last write, or when
  // this thread was late on a loaded machine); silence is skipped.
  const std::vector<float> samples = played();
  std::uint32_t expected = 1;  // frame 0 of the ramp is silence itself
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    if (samples[i] == 0.0F && samples[i + 1] == 0.0F) continue;
    ASSERT_EQ(samples[i], ramp_value(expected)) << "file frame " << i / 2;
    ASSERT_EQ(samples[i + 1], -ramp_value(expected)) << "file frame " << i / 2;
    ++expected;
  }
  EXPECT_GE(expected, 24'000u) << "most of what was written was played";
  EXPECT_LE(expected, next);
}

struct Measure {
  double hertz = 0;
  double rms = 0;
};

Measure measure(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  std::size_t crossings = 0, first = 0, last = 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    const float v = samples[2 * i];
    sum += double(v) * v;
    if (i > from && samples[2 * (i - 1)] < 0 && v >= 0) {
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

TEST(SoundOutput, ThePlaybackThreadPlaysATonePutsTheDeviceAwayWhenQuietAndEndsWithTheHolds) {
  if (testing::sound_dir().empty()) GTEST_SKIP() << "needs the fixture device (ALSA_CONFIG_PATH)";
  remove_played();
  auto clock = std::make_shared<ManualClock>();
  OwnedThreads playback("sound playback");
  auto hold = start_sound_output(playback, clock);
  std::weak_ptr<SoundPlayer> player = hold->player();
  ASSERT_TRUE((*hold)->has_decoder());
  auto encoder = *new_opus_encoder();
  std::uint64_t n = 0;
  const auto push = [&] {
    std::vector<float> frame(kSoundFrameValues);
    for (std::size_t i = 0; i < kSoundFrameSamples; ++i, ++n) {
      const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 48000.0));
      frame[2 * i] = v;
      frame[2 * i + 1] = v;
    }
    auto packet = encoder.encode(frame);
    ASSERT_TRUE(packet.has_value());
    (*hold)->push_packet(*packet);
  };
  // The tone is fed as fast as the device takes it from the player, which
  // keeps 100 ms buffered; the file fills behind Wine's own buffers.
  constexpr std::uint64_t kToneFrames = 48'000;
  ASSERT_TRUE(poll_until(
      [&] {
        while (n < kToneFrames && (*hold)->buffered_frames() < 4800) push();
        return testing::file_size(out_path()) / 8 >= kToneFrames;
      },
      kPlayLimit));
  EXPECT_TRUE((*hold)->playing());

  const std::vector<float> samples = played();
  // The tone comes in stretches, with silence between where the feed fell
  // behind on a loaded machine. Within each stretch long enough to measure
  // (past its first 20 ms) the tone keeps its frequency and level.
  constexpr std::size_t kWindow = 48;  // 1 ms; a window of exact zeros is a gap
  const std::size_t windows = std::min<std::size_t>(samples.size() / 2, kToneFrames) / kWindow;
  const auto silent = [&](std::size_t w) {
    for (std::size_t i = w * kWindow * 2; i < (w + 1) * kWindow * 2; ++i) {
      if (samples[i] != 0.0F) return false;
    }
    return true;
  };
  std::size_t measured = 0;
  for (std::size_t w = 0; w < windows;) {
    if (silent(w)) {
      ++w;
      continue;
    }
    std::size_t end = w;
    while (end < windows && !silent(end)) ++end;
    const std::size_t from = (w + 20) * kWindow, to = end * kWindow;
    if (to >= from + 2400) {
      SCOPED_TRACE("frames " + std::to_string(from) + " to " + std::to_string(to));
      const Measure m = measure(samples, from, to);
      EXPECT_NEAR(m.hertz, 1000.0, 10.0);
      EXPECT_NEAR(m.rms, 0.5 / std::numbers::sqrt2, 0.05);
      measured += to - from;
    }
    w = end;
  }
  EXPECT_GE(measured, kToneFrames / 3) << "a good part of the second holds the tone";

  // 2 s after the last packet on the player's clock the device is put away.
  clock->advance(2s);
  EXPECT_TRUE(poll_until([&] { return !(*hold)->playing(); }, kPlayLimit));

  hold.reset();
  playback.join();
  EXPECT_TRUE(player.expired()) << "the thread ended and let go";
}

// The capture stream asks for a capture service; a render endpoint, even in
// loopback, has none, and the step's failure is a "Sound: " text.
TEST(SoundOutput, ACaptureStreamOnTheRenderEndpointFailsAtItsService) {
  if (testing::sound_dir().empty()) GTEST_SKIP() << "needs the fixture device (ALSA_CONFIG_PATH)";
  init_com();
  ComRef<IMMDeviceEnumerator> enumerator;
  ASSERT_EQ(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                             reinterpret_cast<void**>(enumerator.out())),
            S_OK);
  ComRef<IMMDevice> device;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out()), S_OK);
  ComRef<IAudioClient> client;
  ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out())),
            S_OK);
  auto capture = AppSoundCapture::start(client.get());
  ASSERT_FALSE(capture.has_value());
  EXPECT_TRUE(capture.error().starts_with("Sound: ")) << capture.error();
  EXPECT_GT(capture.error().size(), 7u) << "with the call's message";
}

// The fixture gives a process one render endpoint, chosen when Wine lists
// the devices, so the default device can't change under a test.
TEST(SoundOutput, ADeviceChangeMovesPlaybackToTheNewDefault) {
  GTEST_SKIP() << (testing::running_under_wine()
                       ? "Wine's fixture has one render endpoint per process: the default device can't change"
                       : "needs a second output device to make the default");
}

}  // namespace
}  // namespace pavrel::win::sound_output_test
