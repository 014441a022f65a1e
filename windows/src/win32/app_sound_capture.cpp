#include "pavrel/windows/win32/app_sound_capture.hpp"

#include <inspectable.h>
#include <objbase.h>

#include <atomic>
#include <cstring>

#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/sound_capture_drain.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/audio_activation_handler.hpp"
#include "capture_client_packets.hpp"

namespace pavrel::win {

namespace {

constexpr DWORD kCaptureFlags =
    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
constexpr REFERENCE_TIME kBufferDuration = 200'000;  // 20 ms in units of 100 ns
static_assert(AUDCLNT_BUFFERFLAGS_SILENT == kPacketSilent);

const char kRefused[] = "Windows wouldn't share that app's sound: ";
const char kSoundFailed[] = "Sound: ";

std::string hresult_text(HRESULT result) { return error_message(result); }

// An event handle closed when the last holder lets go.
std::shared_ptr<void> shared_event(HANDLE event) { return std::shared_ptr<void>(event, CloseHandle); }

}  // namespace

WAVEFORMATEX float_stereo_format() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = 2;
  format.nSamplesPerSec = 48'000;
  format.nAvgBytesPerSec = 384'000;
  format.nBlockAlign = 8;
  format.wBitsPerSample = 32;
  format.cbSize = 0;
  return format;
}

void fill_loopback_activation(LoopbackActivation& activation, std::uint32_t process_id) {
  activation.params = AUDIOCLIENT_ACTIVATION_PARAMS{};
  activation.params.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
  activation.params.ProcessLoopbackParams.TargetProcessId = process_id;
  activation.params.ProcessLoopbackParams.ProcessLoopbackMode = PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE;
  std::memset(&activation.variant, 0, sizeof(activation.variant));
  activation.variant.vt = VT_BLOB;
  activation.variant.blob.cbSize = sizeof(activation.params);
  activation.variant.blob.pBlobData = reinterpret_cast<BYTE*>(&activation.params);
}

HANDLE new_event(const MakeEvent& make, bool manual_reset) {
  return make ? make(manual_reset) : CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr);
}

std::expected<ComPtr<IUnknown>, std::string> activate_app_sound(std::uint32_t process_id,
                                                                const ActivationParts& parts) {
  init_com();
  HANDLE made = new_event(parts.make_event, true);
  if (made == nullptr) return std::unexpected(kSoundFailed + last_error_message());
  const std::shared_ptr<void> event = shared_event(made);
  ComPtr<IActivateAudioInterfaceCompletionHandler> handler(new_activation_handler(event));

  LoopbackActivation activation;
  fill_loopback_activation(activation, process_id);
  ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
  const HRESULT started =
      parts.start ? parts.start(kProcessLoopbackDevice, __uuidof(IAudioClient), &activation.variant, handler.get(),
                                operation.out())
                  : ActivateAudioInterfaceAsync(kProcessLoopbackDevice, __uuidof(IAudioClient), &activation.variant,
                                                handler.get(), operation.out());
  if (FAILED(started)) return std::unexpected(kRefused + hresult_text(started));

  // On a time-out the handler keeps the event alive for a late completion.
  const DWORD waited =
      parts.wait ? parts.wait(event.get(), kActivationWaitMs) : WaitForSingleObject(event.get(), kActivationWaitMs);
  if (waited != WAIT_OBJECT_0) return std::unexpected(std::string("Windows took too long to share that app's sound"));

  if (!operation) return std::unexpected(std::string("No audio client"));
  HRESULT activated = E_FAIL;
  ComPtr<IUnknown> given;
  const HRESULT asked = operation->GetActivateResult(&activated, given.out());
  if (FAILED(asked)) {
    return std::unexpected(kSoundFailed +
                           error_message(asked, operation.get(), __uuidof(IActivateAudioInterfaceAsyncOperation)));
  }
  if (FAILED(activated)) return std::unexpected(kRefused + hresult_text(activated));
  if (!given) return std::unexpected(std::string("No audio client"));
  return given;
}

std::expected<std::unique_ptr<AppSoundCapture>, std::string> AppSoundCapture::open(std::uint32_t process_id,
                                                                                  const ActivationParts& parts) {
  auto activated = activate_app_sound(process_id, parts);
  if (!activated) return std::unexpected(std::move(activated.error()));
  return start(activated->get(), parts.make_event);
}

std::expected<std::unique_ptr<AppSoundCapture>, std::string> AppSoundCapture::start(IUnknown* activated,
                                                                                    const MakeEvent& make_event) {
  init_com();
  ComPtr<IAudioClient> client;
  // A failed method of the client: its own description when it records one.
  const auto failed = [&client](HRESULT result) {
    return std::unexpected(kSoundFailed + error_message(result, client.get(), __uuidof(IAudioClient)));
  };
  HRESULT result = activated->QueryInterface(__uuidof(IAudioClient), reinterpret_cast<void**>(client.out()));
  if (FAILED(result)) return std::unexpected(kSoundFailed + hresult_text(result));
  const WAVEFORMATEX format = float_stereo_format();
  result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, kCaptureFlags, kBufferDuration, 0, &format, nullptr);
  if (FAILED(result)) return failed(result);
  HANDLE made = new_event(make_event, false);
  if (made == nullptr) return std::unexpected(kSoundFailed + last_error_message());
  std::unique_ptr<void, decltype(&CloseHandle)> event(made, CloseHandle);
  result = client->SetEventHandle(made);
  if (FAILED(result)) return failed(result);
  ComPtr<IAudioCaptureClient> capture_client;
  result = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture_client.out()));
  if (FAILED(result)) return failed(result);
  result = client->Start();
  if (FAILED(result)) return failed(result);
  return std::unique_ptr<AppSoundCapture>(
      new AppSoundCapture(std::move(client), std::move(capture_client), event.release()));
}

AppSoundCapture::AppSoundCapture(ComPtr<IAudioClient> client, ComPtr<IAudioCaptureClient> capture_client, HANDLE event)
    : client_(std::move(client)), capture_client_(std::move(capture_client)), event_(event) {}

AppSoundCapture::~AppSoundCapture() {
  ignore_failure(client_->Stop());
  capture_client_.reset();
  client_.reset();
  CloseHandle(event_);
}

std::optional<std::vector<float>> AppSoundCapture::read(std::chrono::nanoseconds timeout) {
  if (WaitForSingleObject(event_, capture_wait_milliseconds(timeout)) != WAIT_OBJECT_0) return std::nullopt;
  CaptureClientPackets packets(capture_client_.get());
  return drain_capture(packets);
}

}  // namespace pavrel::win
