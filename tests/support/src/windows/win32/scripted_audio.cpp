#include "pavrel/testing/win32/scripted_audio.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pavrel::win::testing {
namespace {

// A scripted failure: the description it leaves, when one is given.
HRESULT failing(HRESULT fails, const std::wstring& description) {
  if (FAILED(fails) && !description.empty()) leave_error_description(description);
  return fails;
}

}  // namespace

void AudioLog::add(std::string entry) {
  {
    std::lock_guard held(mutex_);
    entries_.push_back(std::move(entry));
  }
  added_.notify_all();
}

std::vector<std::string> AudioLog::entries() const {
  std::lock_guard held(mutex_);
  return entries_;
}

bool AudioLog::has(const std::string& entry) const {
  std::lock_guard held(mutex_);
  return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

bool AudioLog::wait_for(const std::string& entry, int limit_seconds) {
  std::unique_lock held(mutex_);
  return added_.wait_for(held, std::chrono::seconds(limit_seconds),
                         [&] { return std::find(entries_.begin(), entries_.end(), entry) != entries_.end(); });
}

HRESULT ScriptedCaptureService::GetNextPacketSize(UINT32* frames) {
  *frames = 0;
  if (FAILED(packet_fails)) return failing(packet_fails, description);
  *frames = packet_frames;
  return S_OK;
}

HRESULT ScriptedCaptureService::GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) {
  *data = nullptr;
  *frames = 0;
  *flags = 0;
  if (FAILED(buffer_fails)) return failing(buffer_fails, description);
  packet_.assign(std::size_t{packet_frames} * 2, 0.25F);
  *data = reinterpret_cast<BYTE*>(packet_.data());
  *frames = packet_frames;
  packet_frames = 0;  // taken
  return S_OK;
}

HRESULT ScriptedCaptureService::ReleaseBuffer(UINT32 frames) {
  released.push_back(frames);
  return failing(release_fails, description);
}

HRESULT ScriptedRenderService::GetBuffer(UINT32 frames, BYTE** data) {
  *data = nullptr;
  const HRESULT fails = buffer_fails.load();
  if (FAILED(fails)) return fails;
  buffer_.assign(std::size_t{frames} * 2, 0.0F);
  *data = reinterpret_cast<BYTE*>(buffer_.data());
  return S_OK;
}

HRESULT ScriptedRenderService::ReleaseBuffer(UINT32 frames, DWORD flags) {
  log_->add("released " + std::to_string(frames) + " frames, flags " + std::to_string(flags));
  return release_fails.load();
}

ScriptedAudioClient::ScriptedAudioClient(AudioLog& log, std::string name)
    : render(log), log_(&log), name_(std::move(name)) {
  answer_main(__uuidof(IAudioClient));
}

HRESULT ScriptedAudioClient::Initialize(AUDCLNT_SHAREMODE mode, DWORD asked_flags, REFERENCE_TIME asked_duration,
                                        REFERENCE_TIME periodicity, const WAVEFORMATEX* asked_format,
                                        LPCGUID session) {
  log_->add(name_ + " initialize");
  flags = asked_flags;
  duration = asked_duration;
  if (asked_format != nullptr) format = *asked_format;
  if (mode != AUDCLNT_SHAREMODE_SHARED || periodicity != 0 || session != nullptr) return E_INVALIDARG;
  return script.initialize;
}

HRESULT ScriptedAudioClient::GetBufferSize(UINT32* frames) {
  if (FAILED(script.buffer_size)) return script.buffer_size;
  *frames = script.buffer_frames;
  return S_OK;
}

HRESULT ScriptedAudioClient::GetCurrentPadding(UINT32* frames) {
  const HRESULT fails = padding_fails.load();
  if (FAILED(fails)) return fails;
  *frames = 0;
  return S_OK;
}

HRESULT ScriptedAudioClient::Start() {
  log_->add(name_ + " start");
  return script.start;
}

HRESULT ScriptedAudioClient::Stop() {
  log_->add(name_ + " stop");
  if (FAILED(script.stop) && !script.stop_description.empty()) leave_error_description(script.stop_description);
  return script.stop;
}

HRESULT ScriptedAudioClient::SetEventHandle(HANDLE given) {
  event = given;
  return script.event_handle;
}

HRESULT ScriptedAudioClient::GetService(REFIID iid, void** service) {
  *service = nullptr;
  if (FAILED(script.service)) return script.service;
  if (IsEqualIID(iid, __uuidof(IAudioCaptureClient))) return capture.QueryInterface(iid, service);
  if (IsEqualIID(iid, __uuidof(IAudioRenderClient))) return render.QueryInterface(iid, service);
  return E_NOINTERFACE;
}

ScriptedEndpoint::ScriptedEndpoint(AudioLog& log, std::u16string id, std::string name)
    : id(std::move(id)), client(log, std::move(name)) {
  answer_main(__uuidof(IMMDevice));
}

HRESULT ScriptedEndpoint::Activate(REFIID iid, DWORD, PROPVARIANT*, void** made) {
  *made = nullptr;
  if (FAILED(activate_fails)) return activate_fails;
  return client.QueryInterface(iid, made);
}

HRESULT ScriptedEndpoint::GetId(LPWSTR* given) {
  *given = nullptr;
  const HRESULT fails = id_fails.load();
  if (FAILED(fails)) return fails;
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((id.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, id.c_str(), (id.size() + 1) * sizeof(wchar_t));
  *given = copy;
  return S_OK;
}

HRESULT ScriptedEndpoint::GetState(DWORD* state) {
  *state = DEVICE_STATE_ACTIVE;
  return S_OK;
}

HRESULT ScriptedEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) {
  *endpoint = nullptr;
  if (flow != eRender || role != eConsole) asked_console_render.store(false);
  const HRESULT fails = default_fails.load();
  if (FAILED(fails)) return fails;
  ScriptedEndpoint* current = default_.load();
  if (current == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  current->AddRef();
  *endpoint = current;
  return S_OK;
}

std::function<HANDLE(bool)> EventMaker::maker() {
  return [this](bool manual_reset) -> HANDLE {
    manual_resets.push_back(manual_reset);
    if (static_cast<int>(manual_resets.size()) == fail_at) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"pavrel-test-event-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(made.fetch_add(1));
    HANDLE event = CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, name.c_str());
    if (event != nullptr) names_.push_back(name);
    return event;
  };
}

std::size_t EventMaker::left_open() const {
  std::size_t open = 0;
  for (const std::wstring& name : names_) {
    HANDLE found = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (found == nullptr) continue;
    CloseHandle(found);
    ++open;
  }
  return open;
}

HRESULT STDMETHODCALLTYPE ScriptedActivation::GetActivateResult(HRESULT* activation, IUnknown** given) {
  *activation = activation_;
  *given = given_;
  if (given_ != nullptr) given_->AddRef();
  return call_;
}

}  // namespace pavrel::win::testing
