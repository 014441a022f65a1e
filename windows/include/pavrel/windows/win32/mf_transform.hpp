#pragma once
// The `MediaTransform` over Media Foundation's `IMFTransform` (with its
// codec interface when it offers one), shared by the H.264 encoder and
// decoder. Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>

#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/media_transform.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/media_foundation.hpp"

struct IMFTransform;

namespace pavrel::win {

// The transform, with its codec interface when it offers one; its media
// types, samples and buffers made through `calls`.
std::unique_ptr<MediaTransform> wrap_transform(ComPtr<IMFTransform> transform,
                                               const MediaFoundationCalls& calls = system_media_foundation_calls());

// An in-process instance of the transform class; the call's bare message
// when there is none.
PlatformResult<std::unique_ptr<MediaTransform>> create_transform(const CLSID& clsid);

}  // namespace pavrel::win
