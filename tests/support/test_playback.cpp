#include "support/test_playback.hpp"

#include <chrono>

namespace pavrel::testing {

namespace {
constexpr auto kLimit = std::chrono::seconds(30);
}

void FakeSoundDevice::fail_opens(int count) {
  std::lock_guard held(mutex_);
  failing_opens_ = count;
}

void FakeSoundDevice::tick(int count) {
  {
    std::lock_guard held(mutex_);
    ticks_ += count;
  }
  changed_.notify_all();
}

bool FakeSoundDevice::wait_for_fills(std::size_t count) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kLimit, [&] { return fills_ >= count; });
}

bool FakeSoundDevice::wait_for_opens(std::size_t count) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kLimit, [&] { return opens_ >= count; });
}

bool FakeSoundDevice::wait_for_closes(std::size_t count) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kLimit, [&] { return closes_ >= count; });
}

bool FakeSoundDevice::wait_for_rounds(std::size_t count) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kLimit, [&] { return rounds_ >= count; });
}

void FakeSoundDevice::end_round() {
  {
    std::lock_guard held(mutex_);
    ++rounds_;
  }
  changed_.notify_all();
}

bool FakeSoundDevice::wait_for_failed_opens(std::size_t count) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, kLimit, [&] { return failed_opens_ >= count; });
}

std::vector<float> FakeSoundDevice::played() const {
  std::lock_guard held(mutex_);
  return played_;
}

std::size_t FakeSoundDevice::fills() const {
  std::lock_guard held(mutex_);
  return fills_;
}

std::size_t FakeSoundDevice::closes() const {
  std::lock_guard held(mutex_);
  return closes_;
}

bool FakeSoundDevice::is_open() const {
  std::lock_guard held(mutex_);
  return open_;
}

bool FakeSoundDevice::open() {
  bool opened = false;
  {
    std::lock_guard held(mutex_);
    if (failing_opens_ > 0) {
      --failing_opens_;
      ++failed_opens_;
    } else {
      open_ = true;
      ++opens_;
      ticks_ = 0;
      opened = true;
    }
  }
  changed_.notify_all();
  return opened;
}

void FakeSoundDevice::close() {
  {
    std::lock_guard held(mutex_);
    open_ = false;
    ++closes_;
  }
  changed_.notify_all();
}

bool FakeSoundDevice::wait_event(const SoundPlayer& player) {
  std::unique_lock held(mutex_);
  changed_.wait(held, [&] { return ticks_ > 0 || player.stopped(); });
  if (player.stopped()) return false;
  --ticks_;
  return true;
}

void FakeSoundDevice::fill(SoundPlayer& player) {
  scratch_.resize(period_frames_ * 2);
  player.read(scratch_);
  {
    std::lock_guard held(mutex_);
    played_.insert(played_.end(), scratch_.begin(), scratch_.end());
    ++fills_;
  }
  changed_.notify_all();
}

void FakeSoundDevice::wake() {
  { std::lock_guard held(mutex_); }
  changed_.notify_all();
}

void run_test_playback(std::shared_ptr<SoundPlayer> player, FakeSoundDevice& device) {
  while (player->wait_until_heard()) {
    if (!device.open()) {
      player->clear_heard();
      player->sleep_until(std::chrono::seconds(2));
      continue;
    }
    (void)player->set_playing(true);
    while (!player->stopped() && !player->is_quiet()) {
      if (!device.wait_event(*player)) break;
      device.fill(*player);
    }
    (void)player->set_playing(false);
    device.close();
    player->clear_heard();
    device.end_round();
  }
}

}  // namespace pavrel::testing
