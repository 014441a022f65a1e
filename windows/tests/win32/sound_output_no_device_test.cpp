// Without an output device (the fixture's configuration names no default
// device, so Wine lists no endpoint): opening fails with Windows' text, and
// the playback thread keeps trying at the next sound after each back-off,
// never playing, until its holds are let go.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/win32/sound_output.hpp"

#include <gtest/gtest.h>

#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"

namespace pavrel::win::sound_output_no_device_test {
namespace {

using namespace std::chrono_literals;

// A bound on waits for the playback thread; it is never expected.
constexpr auto kLimit = std::chrono::seconds(20);

bool poll_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(2);
  }
  return true;
}

TEST(SoundOutputWithoutDevice, OpeningFailsWithWindowsText) {
  if (testing::sound_dir().empty()) GTEST_SKIP() << "needs the fixture's configuration (ALSA_CONFIG_PATH)";
  init_com();
  auto output = SoundOutput::open();
  ASSERT_FALSE(output.has_value());
  // No default endpoint: ERROR_NOT_FOUND as an HRESULT.
  EXPECT_EQ(output.error(), "Sound: " + testing::format_message(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
}

TEST(SoundOutputWithoutDevice, ThePlaybackThreadBacksOffAndEndsWithTheHolds) {
  if (testing::sound_dir().empty()) GTEST_SKIP() << "needs the fixture's configuration (ALSA_CONFIG_PATH)";
  auto clock = std::make_shared<ManualClock>();
  OwnedThreads playback("sound playback");
  auto started = start_sound_output(playback, clock);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  auto hold = std::move(*started);
  std::weak_ptr<SoundPlayer> player = hold->player();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    (*hold)->push_packet(std::vector<std::uint8_t>{0xF8, 0xFF, 0xFE});
    // The failed open puts the thread to sleep on the player's clock.
    ASSERT_TRUE(poll_until([&] { return clock->waiting() == 1; }));
    EXPECT_FALSE((*hold)->playing());
    clock->advance(2s);
    ASSERT_TRUE(poll_until([&] { return clock->waiting() == 0; }));
  }
  hold.reset();
  playback.join();
  EXPECT_TRUE(player.expired()) << "the thread ended and let go";
}

}  // namespace
}  // namespace pavrel::win::sound_output_no_device_test
