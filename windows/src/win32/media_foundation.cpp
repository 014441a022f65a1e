// Media Foundation's start, once a process, and the samples that carry
// the encoder's and the decoder's input.
#include "pavrel/windows/win32/media_foundation.hpp"

#include <mfapi.h>
#include <mfidl.h>

#include <cstring>

#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

// MF_SDK_VERSION 2 with MF_API_VERSION 0x70, whatever the header's target.
constexpr ULONG kMediaFoundationVersion = 0x00020070;

HRESULT system_startup() { return MFStartup(kMediaFoundationVersion, MFSTARTUP_FULL); }

}  // namespace

const MediaFoundationCalls& system_media_foundation_calls() {
  static const MediaFoundationCalls calls{system_startup, MFCreateMediaType, MFCreateSample, MFCreateMemoryBuffer};
  return calls;
}

PlatformResult<void> start_media_foundation_with(StartOnce& once, const MediaFoundationCalls& calls) {
  return once.run([&calls]() -> PlatformResult<void> {
    const HRESULT hr = calls.startup();
    if (FAILED(hr)) return std::unexpected(error_message(hr));
    return {};
  });
}

PlatformResult<void> start_media_foundation() {
  static StartOnce once;
  return start_media_foundation_with(once, system_media_foundation_calls());
}

PlatformResult<ComPtr<IMFSample>> make_input_sample(std::span<const std::uint8_t> bytes, std::uint64_t index,
                                                    const MediaFoundationCalls& calls) {
  const auto length = static_cast<DWORD>(bytes.size());
  if (length != bytes.size()) return std::unexpected(error_message(E_INVALIDARG));
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = calls.create_memory_buffer(length, buffer.out());
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  BYTE* data = nullptr;
  hr = buffer->Lock(&data, nullptr, nullptr);
  if (FAILED(hr)) return std::unexpected(error_message(hr, buffer.get(), IID_IMFMediaBuffer));
  if (length != 0) std::memcpy(data, bytes.data(), length);
  ignore_failure(buffer->Unlock());
  hr = buffer->SetCurrentLength(length);
  if (FAILED(hr)) return std::unexpected(error_message(hr, buffer.get(), IID_IMFMediaBuffer));
  ComPtr<IMFSample> sample;
  const SampleTiming timing = sample_timing(index);
  hr = calls.create_sample(sample.out());
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  hr = sample->AddBuffer(buffer.get());
  if (SUCCEEDED(hr)) hr = sample->SetSampleTime(timing.time);
  if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(timing.duration);
  if (FAILED(hr)) return std::unexpected(error_message(hr, sample.get(), IID_IMFSample));
  return sample;
}

}  // namespace pavrel::win
