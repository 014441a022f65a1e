// The device's real-time thread must never allocate: every read of a
// playing player, an underrun included, runs under a counting operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pavrel::sound_player_read_test {
namespace {

TEST(SoundPlayerRead, SteadyReadsDoNotAllocate) {
  auto player = *SoundPlayer::create();
  auto encoder = *new_opus_encoder();
  std::vector<float> frame(kSoundFrameValues, 0.25F);
  std::vector<float> out(2 * 480);
  std::size_t during_reads = 0;
  // Past the compaction after 48,000 read samples, and through underruns.
  for (int round = 0; round < 200; ++round) {
    const int packets = round % 10 == 9 ? 1 : 4;
    for (int i = 0; i < packets; ++i) {
      auto packet = encoder.encode(frame);
      ASSERT_TRUE(packet.has_value());
      player->push_packet(*packet);
    }
    const std::size_t before = allocations.load();
    for (int i = 0; i < 4; ++i) player->read(out);
    during_reads += allocations.load() - before;
  }
  EXPECT_EQ(during_reads, 0u);
  EXPECT_GT(player->target_frames(), 1920u) << "the script ran into audible underruns";
}

}  // namespace
}  // namespace pavrel::sound_player_read_test
