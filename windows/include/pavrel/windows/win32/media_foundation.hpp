#pragma once
// Media Foundation's start and the input samples of its transforms.
// Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <span>

#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

struct IMFSample;

namespace pavrel::win {

// MFStartup (full), run at most once in the process and never shut down;
// every caller gets the first one's result.
PlatformResult<void> start_media_foundation();

// A sample holding a copy of the bytes in one memory buffer, its time
// index × 1/60 s and its duration 1/60 s.
PlatformResult<ComPtr<IMFSample>> make_input_sample(std::span<const std::uint8_t> bytes, std::uint64_t index);

}  // namespace pavrel::win
