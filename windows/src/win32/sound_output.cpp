#include "pavrel/windows/win32/sound_output.hpp"

#include <avrt.h>
#include <objbase.h>

#include <optional>
#include <string_view>

#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/app_sound_capture.hpp"
#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win {

namespace {

constexpr DWORD kRenderFlags =
    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
constexpr REFERENCE_TIME kBufferDuration = 200'000;  // 20 ms in units of 100 ns
constexpr UINT32 kChannels = 2;

std::string hresult_text(HRESULT result) { return error_message(result); }

// The default render endpoint's id, or the failed call's code.
std::expected<std::string, HRESULT> default_device_id(IMMDeviceEnumerator* enumerator, ComPtr<IMMDevice>* device_out) {
  ComPtr<IMMDevice> device;
  HRESULT result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out());
  if (FAILED(result)) return std::unexpected(result);
  LPWSTR wide = nullptr;
  result = device->GetId(&wide);
  if (FAILED(result)) return std::unexpected(result);
  const std::u16string_view units(reinterpret_cast<const char16_t*>(wide), std::char_traits<wchar_t>::length(wide));
  std::optional<std::string> id = utf16_to_utf8_strict(units);
  CoTaskMemFree(wide);
  if (!id) return std::unexpected(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
  if (device_out != nullptr) *device_out = std::move(device);
  return std::move(*id);
}

}  // namespace

std::expected<std::shared_ptr<SoundPlayerHold>, IoError> start_sound_output(OwnedThreads& owner,
                                                                            std::shared_ptr<const Clock> clock) {
  auto made = SoundPlayer::create(clock);
  std::shared_ptr<SoundPlayer> player = made ? std::move(*made) : SoundPlayer::without_decoder(std::move(clock));
  // The thread holds the player, not a hold: the last hold's release stops
  // the player, and the thread ends for its owner to join. Asked by this
  // computer's user opening a portal, whose window tells a refusal.
  auto started = owner.try_start(sound_output_thread_main, player);
  if (!started) return std::unexpected(std::move(started.error()));
  return std::make_shared<SoundPlayerHold>(std::move(player));
}

void sound_output_thread_main(std::shared_ptr<SoundPlayer> player) {
  init_com();
  // Never reverted: the thread ends with it. A refusal only costs priority.
  DWORD task = 0;
  (void)AvSetMmThreadCharacteristicsW(L"Pro Audio", &task);
  // Playback failures reach neither the portal nor the log.
  render_sound(player, []() -> std::expected<std::unique_ptr<SoundStream>, std::string> {
    auto opened = SoundOutput::open();
    if (!opened) return std::unexpected(std::move(opened.error()));
    return std::unique_ptr<SoundStream>(std::move(*opened));
  });
}

std::expected<std::unique_ptr<SoundOutput>, std::string> SoundOutput::open(const OutputParts& parts) {
  const auto failed = [](HRESULT result) { return std::unexpected("Sound: " + hresult_text(result)); };
  std::unique_ptr<SoundOutput> output(new SoundOutput());
  // A failed method of the client: its own description when it records one.
  const auto client_failed = [&output](HRESULT result) {
    return std::unexpected("Sound: " + error_message(result, output->client_.get(), __uuidof(IAudioClient)));
  };
  HRESULT result = parts.make_enumerator
                       ? parts.make_enumerator(output->enumerator_.out())
                       : CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                          __uuidof(IMMDeviceEnumerator),
                                          reinterpret_cast<void**>(output->enumerator_.out()));
  if (FAILED(result)) return failed(result);
  ComPtr<IMMDevice> device;
  auto id = default_device_id(output->enumerator_.get(), &device);
  if (!id) return failed(id.error());
  output->device_id_ = std::move(*id);
  result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(output->client_.out()));
  if (FAILED(result)) return std::unexpected("Sound: " + error_message(result, device.get(), __uuidof(IMMDevice)));
  const WAVEFORMATEX format = float_stereo_format();
  result = output->client_->Initialize(AUDCLNT_SHAREMODE_SHARED, kRenderFlags, kBufferDuration, 0, &format, nullptr);
  if (FAILED(result)) return client_failed(result);
  output->event_ = new_event(parts.make_event, false);
  if (output->event_ == nullptr) return std::unexpected("Sound: " + last_error_message());
  result = output->client_->SetEventHandle(output->event_);
  if (FAILED(result)) return client_failed(result);
  UINT32 frames = 0;
  result = output->client_->GetBufferSize(&frames);
  if (FAILED(result)) return client_failed(result);
  output->buffer_frames_ = frames;
  result = output->client_->GetService(__uuidof(IAudioRenderClient),
                                       reinterpret_cast<void**>(output->render_client_.out()));
  if (FAILED(result)) return client_failed(result);
  return output;
}

SoundOutput::~SoundOutput() {
  if (client_) ignore_failure(client_->Stop());
  render_client_.reset();
  client_.reset();
  enumerator_.reset();
  if (event_ != nullptr) CloseHandle(event_);
}

std::expected<void, std::string> SoundOutput::write(const SoundFill& fill) {
  UINT32 padding = 0;
  HRESULT result = client_->GetCurrentPadding(&padding);
  if (FAILED(result)) return std::unexpected(error_message(result, client_.get(), __uuidof(IAudioClient)));
  // More padding than buffer would be Windows' fault; it leaves no room.
  const UINT32 free = padding < buffer_frames_ ? buffer_frames_ - padding : 0;
  if (free == 0) return {};
  BYTE* data = nullptr;
  result = render_client_->GetBuffer(free, &data);
  if (FAILED(result)) {
    return std::unexpected(error_message(result, render_client_.get(), __uuidof(IAudioRenderClient)));
  }
  // The buffer holds `free` frames of the float format asked for.
  fill(std::span<float>(reinterpret_cast<float*>(data), std::size_t{free} * kChannels));
  result = render_client_->ReleaseBuffer(free, 0);
  if (FAILED(result)) {
    return std::unexpected(error_message(result, render_client_.get(), __uuidof(IAudioRenderClient)));
  }
  return {};
}

std::expected<void, std::string> SoundOutput::start() {
  const HRESULT result = client_->Start();
  if (FAILED(result)) return std::unexpected(error_message(result, client_.get(), __uuidof(IAudioClient)));
  return {};
}

bool SoundOutput::wait(std::chrono::milliseconds timeout) {
  return WaitForSingleObject(event_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

bool SoundOutput::device_changed() {
  UINT32 padding = 0;
  if (FAILED(client_->GetCurrentPadding(&padding))) return true;
  auto id = default_device_id(enumerator_.get(), nullptr);
  // A default endpoint that can't be read is no reason to give this one up.
  if (!id) return false;
  return *id != device_id_;
}

}  // namespace pavrel::win
