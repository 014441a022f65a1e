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
#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/testing/win32/scripted_audio.hpp"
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
  auto started = start_sound_output(playback, clock);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  auto hold = std::move(*started);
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
  ComPtr<IMMDeviceEnumerator> enumerator;
  ASSERT_EQ(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                             reinterpret_cast<void**>(enumerator.out())),
            S_OK);
  ComPtr<IMMDevice> device;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out()), S_OK);
  ComPtr<IAudioClient> client;
  ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out())),
            S_OK);
  auto capture = AppSoundCapture::start(client.get());
  ASSERT_FALSE(capture.has_value());
  EXPECT_TRUE(capture.error().starts_with("Sound: ")) << capture.error();
  EXPECT_GT(capture.error().size(), 7u) << "with the call's message";
}

std::string sound_text(DWORD code) {
  const std::string text = testing::format_message(code);
  return text.empty() ? hex_code(code) : text;
}

// The default device, its endpoint and stream as a test scripts them.
struct ScriptedDevices {
  testing::AudioLog log;
  testing::ScriptedEndpoint first{log, u"{0.0.0.00000000}.{first}", "first"};
  testing::ScriptedEndpoint second{log, u"{0.0.0.00000000}.{second}", "second"};
  // An id that is not valid UTF-16: a lone surrogate.
  testing::ScriptedEndpoint unreadable{log, std::u16string(u"{0.0.0.00000000}.{") + char16_t(0xD800) + u"}",
                                       "unreadable"};
  testing::ScriptedEnumerator enumerator{&first};
  testing::EventMaker events;
  HRESULT enumerator_fails = S_OK;

  OutputParts parts() {
    OutputParts made;
    made.make_enumerator = [this](IMMDeviceEnumerator** given) -> HRESULT {
      *given = nullptr;
      if (FAILED(enumerator_fails)) return enumerator_fails;
      enumerator.AddRef();
      *given = &enumerator;
      return S_OK;
    };
    made.make_event = events.maker();
    return made;
  }

  [[nodiscard]] std::vector<std::string> still_held() const {
    std::vector<std::string> held;
    const auto check = [&](const char* name, ULONG references) {
      if (references != 1) held.push_back(name);
    };
    check("enumerator", enumerator.references());
    for (const testing::ScriptedEndpoint* endpoint : {&first, &second, &unreadable}) {
      check("endpoint", endpoint->references());
      check("client", endpoint->client.references());
      check("render service", endpoint->client.render.references());
    }
    if (events.left_open() != 0) held.push_back("event");
    return held;
  }
};

TEST(SoundOutputOpen, EachFailingStepHasItsTextAndLeavesNothingOpen) {
  init_com();
  using Script = std::function<void(ScriptedDevices&)>;
  struct Case {
    const char* what;
    Script script;
    DWORD code;
  } const cases[] = {
      {"no enumerator", [](ScriptedDevices& d) { d.enumerator_fails = REGDB_E_CLASSNOTREG; },
       static_cast<DWORD>(REGDB_E_CLASSNOTREG)},
      {"no default device", [](ScriptedDevices& d) { d.enumerator.make_default(nullptr); },
       static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND))},
      {"the default device can't be had", [](ScriptedDevices& d) { d.enumerator.default_fails = E_OUTOFMEMORY; },
       static_cast<DWORD>(E_OUTOFMEMORY)},
      {"its id can't be read", [](ScriptedDevices& d) { d.first.id_fails = E_OUTOFMEMORY; },
       static_cast<DWORD>(E_OUTOFMEMORY)},
      {"its id is not valid text", [](ScriptedDevices& d) { d.enumerator.make_default(&d.unreadable); },
       static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION))},
      {"no audio client", [](ScriptedDevices& d) { d.first.activate_fails = E_ACCESSDENIED; },
       static_cast<DWORD>(E_ACCESSDENIED)},
      {"initialisation", [](ScriptedDevices& d) { d.first.client.script.initialize = E_OUTOFMEMORY; },
       static_cast<DWORD>(E_OUTOFMEMORY)},
      {"the event", [](ScriptedDevices& d) { d.events.fail_at = 1; }, DWORD{ERROR_NOT_ENOUGH_MEMORY}},
      {"the event handle", [](ScriptedDevices& d) { d.first.client.script.event_handle = E_HANDLE; },
       static_cast<DWORD>(E_HANDLE)},
      {"the buffer size", [](ScriptedDevices& d) { d.first.client.script.buffer_size = E_FAIL; },
       static_cast<DWORD>(E_FAIL)},
      {"the render service", [](ScriptedDevices& d) { d.first.client.script.service = E_NOINTERFACE; },
       static_cast<DWORD>(E_NOINTERFACE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDevices devices;
    c.script(devices);
    auto output = SoundOutput::open(devices.parts());
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), "Sound: " + sound_text(c.code));
    EXPECT_EQ(devices.still_held(), std::vector<std::string>{});
    EXPECT_TRUE(devices.enumerator.asked_console_render.load());
  }
}

TEST(SoundOutputOpen, AnOpenStreamAsksForItsFormatAndWritesAndStartsWithTheCallsTexts) {
  init_com();
  ScriptedDevices devices;
  {
    auto output = SoundOutput::open(devices.parts());
    ASSERT_TRUE(output.has_value()) << output.error();
    testing::ScriptedAudioClient& client = devices.first.client;
    EXPECT_EQ((*output)->device_id(), "{0.0.0.00000000}.{first}");
    EXPECT_EQ((*output)->buffer_frames(), 960u);
    EXPECT_EQ(client.flags, DWORD{AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY |
                                  AUDCLNT_STREAMFLAGS_EVENTCALLBACK});
    EXPECT_EQ(client.duration, 200'000);
    EXPECT_EQ(client.format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(client.format.nChannels, 2);
    EXPECT_EQ(client.format.nSamplesPerSec, 48'000u);
    EXPECT_EQ(client.format.nBlockAlign, 8);
    EXPECT_EQ(devices.events.manual_resets, std::vector<bool>{false});

    std::size_t filled = 0;
    const SoundFill fill = [&](std::span<float> samples) { filled = samples.size(); };
    struct Step {
      const char* what;
      HRESULT padding, buffer, release;
      std::optional<DWORD> error;
    } const steps[] = {
        {"the whole free buffer", S_OK, S_OK, S_OK, std::nullopt},
        {"the padding", E_OUTOFMEMORY, S_OK, S_OK, static_cast<DWORD>(E_OUTOFMEMORY)},
        {"the buffer", S_OK, E_ACCESSDENIED, S_OK, static_cast<DWORD>(E_ACCESSDENIED)},
        {"its release", S_OK, S_OK, E_INVALIDARG, static_cast<DWORD>(E_INVALIDARG)},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      client.padding_fails = step.padding;
      client.render.buffer_fails = step.buffer;
      client.render.release_fails = step.release;
      filled = 0;
      auto written = (*output)->write(fill);
      if (step.error) {
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), sound_text(*step.error));
      } else {
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(filled, 960u * 2);
        EXPECT_TRUE(devices.log.has("released 960 frames, flags 0"));
      }
    }
    client.padding_fails = S_OK;
    client.render.buffer_fails = S_OK;
    client.render.release_fails = S_OK;
    client.script.start = E_ACCESSDENIED;
    auto started = (*output)->start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), sound_text(static_cast<DWORD>(E_ACCESSDENIED)));
  }
  EXPECT_TRUE(devices.log.has("first stop")) << "closing stops the stream";
  EXPECT_EQ(devices.still_held(), std::vector<std::string>{});
}

TEST(SoundOutputOpen, TheDeviceCheckReopensOnlyForAFailingStreamOrAnotherDefault) {
  init_com();
  using Script = std::function<void(ScriptedDevices&)>;
  struct Case {
    const char* what;
    Script script;
    bool changed;
  } const cases[] = {
      {"the same default device", [](ScriptedDevices&) {}, false},
      {"the stream's padding fails", [](ScriptedDevices& d) { d.first.client.padding_fails = E_OUTOFMEMORY; }, true},
      {"another default device", [](ScriptedDevices& d) { d.enumerator.make_default(&d.second); }, true},
      {"no default device now", [](ScriptedDevices& d) { d.enumerator.make_default(nullptr); }, false},
      {"the default device can't be had", [](ScriptedDevices& d) { d.enumerator.default_fails = E_OUTOFMEMORY; },
       false},
      {"its id can't be read", [](ScriptedDevices& d) { d.first.id_fails = E_OUTOFMEMORY; }, false},
      {"its id is not valid text", [](ScriptedDevices& d) { d.enumerator.make_default(&d.unreadable); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDevices devices;
    {
      auto output = SoundOutput::open(devices.parts());
      ASSERT_TRUE(output.has_value()) << output.error();
      c.script(devices);
      EXPECT_EQ((*output)->device_changed(), c.changed);
    }
    EXPECT_EQ(devices.still_held(), std::vector<std::string>{});
  }
}

// The playback loop on the system's calls over scripted devices: the user
// chooses another default device while a portal plays; the stream on the
// old one is stopped and closed, and the next sound plays on the new one.
TEST(SoundOutputOpen, ADeviceChangeMovesPlaybackToTheNewDefault) {
  init_com();
  ScriptedDevices devices;
  auto clock = std::make_shared<ManualClock>();
  std::shared_ptr<SoundPlayer> player = SoundPlayer::without_decoder(clock);
  const OutputParts parts = devices.parts();
  OwnedThreads playback("sound playback");
  playback.start([&] {
    init_com();
    render_sound(player, [&]() -> std::expected<std::unique_ptr<SoundStream>, std::string> {
      auto opened = SoundOutput::open(parts);
      if (!opened) return std::unexpected(std::move(opened.error()));
      return std::unique_ptr<SoundStream>(std::move(*opened));
    });
  });
  const std::vector<std::uint8_t> packet{0xF8, 0xFF, 0xFE};
  player->push_packet(packet);
  ASSERT_TRUE(devices.log.wait_for("first start"));
  // The check runs at each 100 ms the stream's event stays unsignalled.
  devices.enumerator.make_default(&devices.second);
  ASSERT_TRUE(devices.log.wait_for("first stop"));
  player->push_packet(packet);
  ASSERT_TRUE(devices.log.wait_for("second start"));
  player->stop();
  playback.join();
  const std::vector<std::string> entries = devices.log.entries();
  const auto at = [&](const std::string& entry) { return std::find(entries.begin(), entries.end(), entry); };
  EXPECT_LT(at("first stop"), at("second initialize")) << "the old stream is closed before the new one opens";
  EXPECT_TRUE(devices.log.has("second stop"));
  EXPECT_EQ(devices.still_held(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pavrel::win::sound_output_test
