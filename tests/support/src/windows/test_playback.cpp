#include "pavrel/testing/test_playback.hpp"

#include <chrono>
#include <expected>
#include <string>

#include "pavrel/windows/sound_output_loop.hpp"

namespace pavrel::testing {

namespace {
constexpr auto kLimit = std::chrono::seconds(30);

// The device as an output stream of the playback loop: a wait is a tick,
// and the device never changes.
class FakeStream final : public win::SoundStream {
 public:
  FakeStream(FakeSoundDevice& device, const SoundPlayer& player) : device_(device), player_(player) {}
  ~FakeStream() override { device_.close(); }
  FakeStream(const FakeStream&) = delete;
  FakeStream& operator=(const FakeStream&) = delete;

  std::expected<void, std::string> write(const win::SoundFill& fill) override {
    device_.fill(fill);
    return {};
  }
  std::expected<void, std::string> start() override { return {}; }
  bool wait(std::chrono::milliseconds) override { return device_.wait_event(player_); }
  bool device_changed() override { return false; }

 private:
  FakeSoundDevice& device_;
  const SoundPlayer& player_;
};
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
      free_periods_ = 0;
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
    // The loop forgot the heard time before it closed the device.
    ++rounds_;
  }
  changed_.notify_all();
}

bool FakeSoundDevice::wait_event(const SoundPlayer& player) {
  std::unique_lock held(mutex_);
  changed_.wait(held, [&] { return ticks_ > 0 || player.stopped(); });
  if (player.stopped()) return false;
  --ticks_;
  ++free_periods_;
  return true;
}

void FakeSoundDevice::fill(const std::function<void(std::span<float>)>& fill) {
  int periods = 0;
  {
    std::lock_guard held(mutex_);
    periods = free_periods_;
    free_periods_ = 0;
  }
  for (int i = 0; i < periods; ++i) {
    scratch_.resize(period_frames_ * 2);
    fill(scratch_);
    {
      std::lock_guard held(mutex_);
      played_.insert(played_.end(), scratch_.begin(), scratch_.end());
      ++fills_;
    }
    changed_.notify_all();
  }
}

void FakeSoundDevice::wake() {
  { std::lock_guard held(mutex_); }
  changed_.notify_all();
}

void run_test_playback(std::shared_ptr<SoundPlayer> player, FakeSoundDevice& device) {
  win::render_sound(player, [&]() -> std::expected<std::unique_ptr<win::SoundStream>, std::string> {
    if (!device.open()) return std::unexpected(std::string("Sound: the test's device failed to open"));
    return std::make_unique<FakeStream>(device, *player);
  });
}

}  // namespace pavrel::testing
