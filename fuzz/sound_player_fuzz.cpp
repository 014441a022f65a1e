// Fuzz bytes as Opus packets for a real player, interleaved with reads of any
// size and mutes. Each read fills exactly what was asked (no stale sample
// survives), the target stays between floor and ceiling, and after a packet
// at most target + slack frames are buffered.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "pavrel/core/viewer/sound/sound_player.hpp"

using pavrel::JitterBuffer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh player per input keeps runs reproducible.
  auto made = pavrel::SoundPlayer::create();
  if (!made) std::abort();
  auto player = *made;
  std::span<const std::uint8_t> in(data, size);
  std::vector<float> out;
  auto check_target = [&] {
    const auto target = player->target_frames();
    if (target < JitterBuffer::kFloor || target > JitterBuffer::kCeiling) std::abort();
  };
  while (!in.empty()) {
    const std::uint8_t op = in[0];
    in = in.subspan(1);
    switch (op % 3) {
      case 0: {
        const std::size_t length = in.empty() ? 0 : std::min<std::size_t>(in[0], in.size() - 1);
        auto packet = in.empty() ? in : in.subspan(1, length);
        in = in.empty() ? in : in.subspan(1 + length);
        player->push_packet(packet);
        if (!player->muted() && player->buffered_frames() > player->target_frames() + JitterBuffer::kSlack) {
          std::abort();
        }
        break;
      }
      case 1: {
        std::size_t samples = op / 3;
        if (in.size() >= 2) {
          samples = (std::size_t{in[0]} << 8 | in[1]) % 20'000;
          in = in.subspan(2);
        }
        out.assign(samples, 12345.0F);
        player->read(out);
        for (float v : out) {
          if (v == 12345.0F) std::abort();
        }
        break;
      }
      default:
        (void)player->set_muted((op & 0x80) != 0);
        break;
    }
    check_target();
  }
  return 0;
}
