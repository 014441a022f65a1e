#pragma once
// Media Foundation's side of the H.264 encoder and decoder: its start, the
// input samples, and the `MediaTransform` over an `IMFTransform` (with its
// codec interface when it offers one). Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>

#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/media_transform.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

struct IMFSample;
struct IMFTransform;

namespace pavrel::win {

// MFStartup (full), run at most once in the process and never shut down;
// every caller gets the first one's result.
PlatformResult<void> start_media_foundation();

// A sample holding a copy of the bytes in one memory buffer, its time
// index × 1/60 s and its duration 1/60 s.
PlatformResult<ComPtr<IMFSample>> make_input_sample(std::span<const std::uint8_t> bytes, std::uint64_t index);

// The transform, with its codec interface when it offers one.
std::unique_ptr<MediaTransform> wrap_transform(ComPtr<IMFTransform> transform);

// An in-process instance of the transform class; the call's bare message
// when there is none.
PlatformResult<std::unique_ptr<MediaTransform>> create_transform(const CLSID& clsid);

// An encoder over Windows' H.264 encoder transform, on the calling thread.
PlatformResult<std::unique_ptr<VideoEncoder>> create_h264_encoder(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t bits_per_second);

}  // namespace pavrel::win
