#include "pavrel/windows/win32/mf_h264_decoder.hpp"

#include <wmcodecdsp.h>

#include <utility>

#include "pavrel/windows/media_foundation_h264_decoder.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/media_foundation.hpp"
#include "pavrel/windows/win32/mf_transform.hpp"

namespace pavrel::win {

std::expected<std::unique_ptr<H264Decoder>, std::string> create_h264_decoder() {
  init_com();
  const DecoderParts parts{start_media_foundation, [] { return create_transform(CLSID_CMSH264DecoderMFT); }};
  auto decoder = MediaFoundationH264Decoder::create(parts);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return std::unique_ptr<H264Decoder>(std::move(*decoder));
}

}  // namespace pavrel::win
