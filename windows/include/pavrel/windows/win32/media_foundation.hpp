#pragma once
// Media Foundation's start and the input samples of its transforms.
// Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>

#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/media_transform.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

struct IMFMediaBuffer;
struct IMFMediaType;
struct IMFSample;

namespace pavrel::win {

// The Media Foundation functions the encoder and the decoder call, each
// answering as the function it stands for, so that tests stand scripted
// samples and buffers in and refuse where a real system hardly does.
struct MediaFoundationCalls {
  std::function<HRESULT()> startup;                                       // MFStartup, full
  std::function<HRESULT(IMFMediaType** made)> create_media_type;          // MFCreateMediaType
  std::function<HRESULT(IMFSample** made)> create_sample;                 // MFCreateSample
  std::function<HRESULT(DWORD length, IMFMediaBuffer** made)> create_memory_buffer;  // MFCreateMemoryBuffer
};
const MediaFoundationCalls& system_media_foundation_calls();

// MFStartup (full), run at most once in the process and never shut down;
// every caller gets the first one's result.
PlatformResult<void> start_media_foundation();
// The same start through `calls`, run at most once for `once`.
PlatformResult<void> start_media_foundation_with(StartOnce& once, const MediaFoundationCalls& calls);

// A sample holding a copy of the bytes in one memory buffer, its time
// index × 1/60 s and its duration 1/60 s. A sample holds at most 4 GiB - 1
// bytes.
PlatformResult<ComPtr<IMFSample>> make_input_sample(std::span<const std::uint8_t> bytes, std::uint64_t index,
                                                    const MediaFoundationCalls& calls = system_media_foundation_calls());

}  // namespace pavrel::win
