// Windows' H.264 encoder transform behind the host's encoder seam.
#include "pavrel/windows/win32/mf_h264_encoder.hpp"

#include <wmcodecdsp.h>

#include <utility>

#include "pavrel/windows/h264_encoder.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/media_foundation.hpp"
#include "pavrel/windows/win32/mf_transform.hpp"

namespace pavrel::win {

PlatformResult<std::unique_ptr<VideoEncoder>> create_h264_encoder(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t bits_per_second) {
  init_com();
  const EncoderParts parts{start_media_foundation, [] { return create_transform(CLSID_CMSH264EncoderMFT); }};
  auto encoder = H264Encoder::create(parts, width, height, bits_per_second);
  if (!encoder) return std::unexpected(std::move(encoder.error()));
  return std::unique_ptr<VideoEncoder>(std::move(*encoder));
}

}  // namespace pavrel::win
