#pragma once
// Windows' H.264 encoder transform behind the host's encoder seam.
// Windows only.

#include <cstdint>
#include <memory>

#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel::win {

// An encoder over Windows' H.264 encoder transform, on the calling thread.
PlatformResult<std::unique_ptr<VideoEncoder>> create_h264_encoder(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t bits_per_second);

}  // namespace pavrel::win
