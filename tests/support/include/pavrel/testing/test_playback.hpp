#pragma once
// The portal's playback loop of the platform layer, run over an audio device
// that the test drives: each device event is one tick the test gives, each
// tick frees room for one period, opening can be made to fail, and every
// sample the device played is kept.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "pavrel/core/viewer/sound/sound_player.hpp"

namespace pavrel::testing {

class FakeSoundDevice {
 public:
  explicit FakeSoundDevice(std::size_t period_frames = 480) : period_frames_(period_frames) {}

  // The next `count` opens fail.
  void fail_opens(int count);
  // Lets the device ask for one more buffer.
  void tick(int count = 1);
  // Waits until the device has been filled `count` times in all.
  bool wait_for_fills(std::size_t count);
  bool wait_for_opens(std::size_t count);
  bool wait_for_closes(std::size_t count);
  // Waits until the thread has been through `count` rounds of open, play,
  // close and forgetting the heard time.
  bool wait_for_rounds(std::size_t count);
  // Waits until an open has failed `count` times in all.
  bool wait_for_failed_opens(std::size_t count);

  [[nodiscard]] std::vector<float> played() const;
  [[nodiscard]] std::size_t fills() const;
  [[nodiscard]] std::size_t closes() const;
  [[nodiscard]] bool is_open() const;

  // Used by the playback loop's stream.
  bool open();
  void close();
  // Blocks until the test ticks or the player stops; false on a stop.
  bool wait_event(const SoundPlayer& player);
  // Fills the room that the ticks freed, one period a tick; nothing when
  // there is none.
  void fill(const std::function<void(std::span<float>)>& fill);
  // Wakes a wait_event so it sees the player stopped.
  void wake();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t period_frames_;
  int failing_opens_ = 0;
  int ticks_ = 0;
  int free_periods_ = 0;
  bool open_ = false;
  std::size_t opens_ = 0, failed_opens_ = 0, closes_ = 0, fills_ = 0, rounds_ = 0;
  std::vector<float> played_;
  std::vector<float> scratch_;
};

// The platform layer's playback loop over the device: it waits to hear
// sound, opens the device (a failed open forgets the sound and sleeps 2 s),
// fills it on every event while the player is neither stopped nor quiet,
// closes it and starts again; ends when the player is stopped.
void run_test_playback(std::shared_ptr<SoundPlayer> player, FakeSoundDevice& device);

}  // namespace pavrel::testing
