#pragma once
// A portal's sound on the default output device: the player the portal and
// its sound feeder hold, and the playback thread that opens a shared-mode
// stream while sound arrives, keeps it filled from the player, follows
// changes of the default device and closes it once the sound is quiet.
// Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these need its types.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/windows/sound_output_loop.hpp"
#include "pavrel/windows/win32/app_sound_capture.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

namespace pavrel::win {

// Makes the portal's player (one without a decoder when libopus can't make
// one, which plays silence) and starts its playback thread in `owner`; the
// thread ends once the last hold is let go. The clock is the player's. The
// system's reason when it has no thread for it (nothing is kept).
std::expected<std::shared_ptr<SoundPlayerHold>, IoError> start_sound_output(
    OwnedThreads& owner, std::shared_ptr<const Clock> clock = system_clock());

// The playback thread's body: the multithreaded apartment, the "Pro Audio"
// class, then the playback loop on the default device until the player stops.
void sound_output_thread_main(std::shared_ptr<SoundPlayer> player);

// Makes the device enumerator (CoCreateInstance's answer).
using MakeEnumerator = std::function<HRESULT(IMMDeviceEnumerator** enumerator)>;

// The system's own calls where left empty.
struct OutputParts {
  MakeEnumerator make_enumerator;
  MakeEvent make_event;
};

// One open render stream on the default device, not yet started.
class SoundOutput final : public SoundStream {
 public:
  static std::expected<std::unique_ptr<SoundOutput>, std::string> open(const OutputParts& parts = {});
  ~SoundOutput() override;
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  std::expected<void, std::string> write(const SoundFill& fill) override;
  std::expected<void, std::string> start() override;
  bool wait(std::chrono::milliseconds timeout) override;
  bool device_changed() override;

  [[nodiscard]] const std::string& device_id() const { return device_id_; }
  [[nodiscard]] std::uint32_t buffer_frames() const { return buffer_frames_; }

 private:
  SoundOutput() = default;

  std::string device_id_;
  ComPtr<IMMDeviceEnumerator> enumerator_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioRenderClient> render_client_;
  HANDLE event_ = nullptr;
  std::uint32_t buffer_frames_ = 0;
};

}  // namespace pavrel::win
