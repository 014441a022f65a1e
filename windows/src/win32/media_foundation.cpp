// Media Foundation's start, once a process, and the samples that carry
// the encoder's and the decoder's input.
#include "pavrel/windows/win32/media_foundation.hpp"

#include <mfapi.h>
#include <mfidl.h>

#include <cstring>

#include "pavrel/windows/media_transform.hpp"
#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

// MF_SDK_VERSION 2 with MF_API_VERSION 0x70, whatever the header's target.
constexpr ULONG kMediaFoundationVersion = 0x00020070;


}  // namespace

PlatformResult<void> start_media_foundation() {
  static StartOnce once;
  return once.run([]() -> PlatformResult<void> {
    const HRESULT hr = MFStartup(kMediaFoundationVersion, MFSTARTUP_FULL);
    if (FAILED(hr)) return std::unexpected(error_message(hr));
    return {};
  });
}

PlatformResult<ComPtr<IMFSample>> make_input_sample(std::span<const std::uint8_t> bytes, std::uint64_t index) {
  const auto length = static_cast<DWORD>(bytes.size());
  if (length != bytes.size()) return std::unexpected(error_message(E_INVALIDARG));
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateMemoryBuffer(length, buffer.out());
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  BYTE* data = nullptr;
  hr = buffer->Lock(&data, nullptr, nullptr);
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  if (length != 0) std::memcpy(data, bytes.data(), length);
  buffer->Unlock();
  hr = buffer->SetCurrentLength(length);
  ComPtr<IMFSample> sample;
  const SampleTiming timing = sample_timing(index);
  if (SUCCEEDED(hr)) hr = MFCreateSample(sample.out());
  if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer.get());
  if (SUCCEEDED(hr)) hr = sample->SetSampleTime(timing.time);
  if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(timing.duration);
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  return sample;
}

}  // namespace pavrel::win
