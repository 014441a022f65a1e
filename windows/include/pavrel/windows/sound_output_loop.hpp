#pragma once
// A portal's playback loop: it waits until the portal's sound is heard,
// opens an output stream on the default device, keeps its buffer filled from
// the player while sound arrives, and closes it once the sound has been
// quiet for 2 s, the device went away or changed, or a write failed. The
// stream is reached through SoundStream and opened through SoundOpener, so
// the loop is tested without Windows, on the player's clock.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "pavrel/core/viewer/sound/sound_player.hpp"

namespace pavrel::win {

inline constexpr std::chrono::milliseconds kSoundEventWait{100};
inline constexpr std::chrono::milliseconds kDeviceCheckEvery{500};
inline constexpr std::chrono::seconds kSoundOpenBackOff{2};

// Fills the buffer it is given with interleaved stereo samples.
using SoundFill = std::function<void(std::span<float>)>;

// One open output stream, not yet started; destroying it closes it.
class SoundStream {
 public:
  virtual ~SoundStream() = default;
  // Fills all the room the buffer has through `fill` (nothing when it has
  // none); the failure's text otherwise.
  virtual std::expected<void, std::string> write(const SoundFill& fill) = 0;
  virtual std::expected<void, std::string> start() = 0;
  // Waits at most `timeout` for the stream to ask for more; false when it
  // did not.
  virtual bool wait(std::chrono::milliseconds timeout) = 0;
  // True when the stream should be reopened on another device.
  virtual bool device_changed() = 0;
};

using SoundOpener = std::function<std::expected<std::unique_ptr<SoundStream>, std::string>()>;

// Returns once the player is stopped. Opening failures are dropped: the
// loop forgets the sound, waits 2 s and tries again at the next sound.
// Nothing is allocated while a stream plays.
void render_sound(const std::shared_ptr<SoundPlayer>& player, const SoundOpener& open);

}  // namespace pavrel::win
