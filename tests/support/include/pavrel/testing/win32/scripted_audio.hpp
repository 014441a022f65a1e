#pragma once
// WASAPI as a test scripts it: an audio client with its capture and render
// services, endpoints with their ids, the enumerator that names the
// default one, and the answer of an application's sound activation. Each object counts its references, records what it was
// asked and fails where the test says; the default endpoint may change
// while another thread plays, as a user's choice of device does. The
// events the code makes can be made through `EventMaker`, which fails on
// demand and tells whether each was closed.

#include <windows.h>
// windows.h first: these need its types.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pavrel/testing/win32/scripted_com.hpp"

namespace pavrel::win::testing {

// What the objects were asked, in order, from any thread; a test waits on
// it for what another thread is to do.
class AudioLog {
 public:
  void add(std::string entry);
  [[nodiscard]] std::vector<std::string> entries() const;
  [[nodiscard]] bool has(const std::string& entry) const;
  // Waits until the entry has been added, at most `limit` seconds.
  bool wait_for(const std::string& entry, int limit_seconds = 30);

 private:
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> entries_;
};

class ScriptedCaptureService final : public Scripted<IAudioCaptureClient> {
 public:
  ScriptedCaptureService() { answer_main(__uuidof(IAudioCaptureClient)); }
  // Answers a packet of `packet_frames` frames (none when 0), or fails.
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override;
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override;
  UINT32 packet_frames = 0;
  HRESULT packet_fails = S_OK;
  HRESULT buffer_fails = S_OK;
  HRESULT release_fails = S_OK;
  std::wstring description;  // left on the thread by each failing call, when given
  std::vector<UINT32> released;  // the frames of each buffer given back

 private:
  std::vector<float> packet_;
};

class ScriptedRenderService final : public Scripted<IAudioRenderClient> {
 public:
  explicit ScriptedRenderService(AudioLog& log) : log_(&log) { answer_main(__uuidof(IAudioRenderClient)); }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) override;
  std::atomic<HRESULT> buffer_fails{S_OK};
  std::atomic<HRESULT> release_fails{S_OK};

 private:
  AudioLog* log_;
  std::vector<float> buffer_;
};

// Which method of the client fails, and with what.
struct ClientScript {
  HRESULT initialize = S_OK;
  HRESULT event_handle = S_OK;
  HRESULT buffer_size = S_OK;
  HRESULT service = S_OK;
  HRESULT start = S_OK;
  HRESULT stop = S_OK;
  std::wstring stop_description;  // left on the thread by a failing Stop, when given
  UINT32 buffer_frames = 960;
};

class ScriptedAudioClient final : public Scripted<IAudioClient> {
 public:
  // `name` prefixes its entries in the log ("A start").
  ScriptedAudioClient(AudioLog& log, std::string name);
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                       REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                                       LPCGUID session) override;
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override;
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override;
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Start() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override;
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) override;

  ClientScript script;
  std::atomic<HRESULT> padding_fails{S_OK};
  ScriptedCaptureService capture;
  ScriptedRenderService render;
  // What Initialize was given.
  DWORD flags = 0;
  REFERENCE_TIME duration = 0;
  WAVEFORMATEX format{};
  HANDLE event = nullptr;

 private:
  AudioLog* log_;
  std::string name_;
};

class ScriptedEndpoint final : public Scripted<IMMDevice> {
 public:
  // The id as Windows gives it (UTF-16, possibly not valid).
  ScriptedEndpoint(AudioLog& log, std::u16string id, std::string name);
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* params, void** made) override;
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override;

  std::u16string id;
  std::atomic<HRESULT> id_fails{S_OK};
  HRESULT activate_fails = S_OK;
  ScriptedAudioClient client;
};

class ScriptedEnumerator final : public Scripted<IMMDeviceEnumerator> {
 public:
  explicit ScriptedEnumerator(ScriptedEndpoint* default_endpoint) : default_(default_endpoint) {
    answer_main(__uuidof(IMMDeviceEnumerator));
  }
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) override;
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }

  // The user chooses another default device (none: there is none).
  void make_default(ScriptedEndpoint* endpoint) { default_.store(endpoint); }
  std::atomic<HRESULT> default_fails{S_OK};
  // Whether every request asked for the console's render endpoint.
  std::atomic<bool> asked_console_render{true};

 private:
  std::atomic<ScriptedEndpoint*> default_;
};

// The activation of an application's sound as GetActivateResult answers
// it: the call's own result, the activation's, and the interface given (with
// a reference of its own for the caller).
class ScriptedActivation final : public Scripted<IActivateAudioInterfaceAsyncOperation> {
 public:
  ScriptedActivation(HRESULT call, HRESULT activation, IUnknown* given)
      : call_(call), activation_(activation), given_(given) {
    answer_main(__uuidof(IActivateAudioInterfaceAsyncOperation));
  }
  HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* activation, IUnknown** given) override;

 private:
  HRESULT call_, activation_;
  IUnknown* given_;
};

// Makes real events, or fails the call numbered `fail_at` (from 1) with
// ERROR_NOT_ENOUGH_MEMORY as the thread's last error. Each event has a name
// of its own, so that the test can tell whether it still exists (a handle's
// value may be reused once it is closed, a name's object is gone).
class EventMaker {
 public:
  std::function<HANDLE(bool)> maker();
  int fail_at = 0;
  std::vector<bool> manual_resets;  // of each call
  // The events made that some handle still holds.
  [[nodiscard]] std::size_t left_open() const;

 private:
  std::vector<std::wstring> names_;
};

}  // namespace pavrel::win::testing
