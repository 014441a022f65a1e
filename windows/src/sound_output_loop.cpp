#include "pavrel/windows/sound_output_loop.hpp"

namespace pavrel::win {

void render_sound(const std::shared_ptr<SoundPlayer>& player, const SoundOpener& open) {
  SoundPlayer& sound = *player;
  const Clock& clock = sound.clock();
  // Made once: the lambda fits the function's own storage, so neither this
  // nor a write allocates while a stream plays.
  const SoundFill fill = [&sound](std::span<float> out) { sound.read(out); };
  while (sound.wait_until_heard()) {
    auto opened = open();
    if (!opened) {
      // Nobody is told; the next sound after the back-off tries again.
      sound.clear_heard();
      sound.sleep_until(kSoundOpenBackOff);
      continue;
    }
    SoundStream& stream = **opened;
    if (stream.write(fill) && stream.start()) {
      (void)sound.set_playing(true);
      auto last_check = clock.now();
      while (!sound.stopped() && !sound.is_quiet()) {
        if (stream.wait(kSoundEventWait)) {
          if (!stream.write(fill)) break;
          if (clock.now() - last_check < kDeviceCheckEvery) continue;
        }
        if (stream.device_changed()) break;
        last_check = clock.now();
      }
      (void)sound.set_playing(false);
    }
    sound.clear_heard();
    opened->reset();
  }
}

}  // namespace pavrel::win
