#pragma once
// The sound one application plays, its child processes' included, captured
// through Windows' per-process loopback for the host's sound thread: opened
// with the process id of a shared window's process, read with a time-out,
// stopped when dropped. Opening has two halves so that tests reach each: the
// activation of the loopback device, and the capture stream on the audio
// client it gives. Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these need its types.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

namespace pavrel::win {

// What MinGW's headers lack, as Windows documents it: the parameters that
// ask the loopback device for one process tree's sound.
enum AUDIOCLIENT_ACTIVATION_TYPE : std::int32_t {
  AUDIOCLIENT_ACTIVATION_TYPE_DEFAULT = 0,
  AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK = 1,
};
enum PROCESS_LOOPBACK_MODE : std::int32_t {
  PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE = 0,
  PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE = 1,
};
struct AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS {
  DWORD TargetProcessId;
  PROCESS_LOOPBACK_MODE ProcessLoopbackMode;
};
struct AUDIOCLIENT_ACTIVATION_PARAMS {
  AUDIOCLIENT_ACTIVATION_TYPE ActivationType;
  union {
    AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS ProcessLoopbackParams;
  };
};
static_assert(sizeof(AUDIOCLIENT_ACTIVATION_PARAMS) == 12);
static_assert(offsetof(AUDIOCLIENT_ACTIVATION_PARAMS, ActivationType) == 0);
static_assert(offsetof(AUDIOCLIENT_ACTIVATION_PARAMS, ProcessLoopbackParams) +
                  offsetof(AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS, TargetProcessId) ==
              4);
static_assert(offsetof(AUDIOCLIENT_ACTIVATION_PARAMS, ProcessLoopbackParams) +
                  offsetof(AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS, ProcessLoopbackMode) ==
              8);

inline constexpr wchar_t kProcessLoopbackDevice[] = L"VAD\\Process_Loopback";
inline constexpr DWORD kActivationWaitMs = 5000;

// The parameters for one process id, and the PROPVARIANT (a blob of their
// 12 bytes) that carries them; the variant points into the parameters.
struct LoopbackActivation {
  AUDIOCLIENT_ACTIVATION_PARAMS params{};
  PROPVARIANT variant{};
};
void fill_loopback_activation(LoopbackActivation& activation, std::uint32_t process_id);

// Starts an activation (ActivateAudioInterfaceAsync's shape).
using StartActivation =
    std::function<HRESULT(LPCWSTR device, REFIID iid, PROPVARIANT* params,
                          IActivateAudioInterfaceCompletionHandler* handler,
                          IActivateAudioInterfaceAsyncOperation** operation)>;
// Waits for the activation's event (WaitForSingleObject's shape).
using WaitForActivation = std::function<DWORD(HANDLE event, DWORD milliseconds)>;
// Makes an unnamed event, not signalled (CreateEventW's answer: none, with
// the thread's last error, when it fails).
using MakeEvent = std::function<HANDLE(bool manual_reset)>;

// The system's own calls where left empty.
struct ActivationParts {
  StartActivation start;
  WaitForActivation wait;
  MakeEvent make_event;
};

// An unnamed event, not signalled, through `make` or CreateEventW.
HANDLE new_event(const MakeEvent& make, bool manual_reset);

// The loopback device's interface for the process tree of `process_id`, or
// why Windows would not give it.
std::expected<ComPtr<IUnknown>, std::string> activate_app_sound(std::uint32_t process_id,
                                                                const ActivationParts& parts = {});

class AppSoundCapture final : public SoundSource {
 public:
  // Activated and started; the calling thread joins the multithreaded
  // apartment.
  static std::expected<std::unique_ptr<AppSoundCapture>, std::string> open(std::uint32_t process_id,
                                                                           const ActivationParts& parts = {});
  // The capture stream on an activated audio client, started; its event
  // made through `make_event` (CreateEventW when empty).
  static std::expected<std::unique_ptr<AppSoundCapture>, std::string> start(IUnknown* activated,
                                                                            const MakeEvent& make_event = {});

  ~AppSoundCapture() override;
  AppSoundCapture(const AppSoundCapture&) = delete;
  AppSoundCapture& operator=(const AppSoundCapture&) = delete;

  std::optional<std::vector<float>> read(std::chrono::nanoseconds timeout) override;

 private:
  AppSoundCapture(ComPtr<IAudioClient> client, ComPtr<IAudioCaptureClient> capture_client, HANDLE event);

  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> capture_client_;
  HANDLE event_;
};

// The stream format of capture and playback: 32-bit float stereo at 48 kHz.
WAVEFORMATEX float_stereo_format();

}  // namespace pavrel::win
