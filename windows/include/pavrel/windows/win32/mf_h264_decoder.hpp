#pragma once
// Windows' H.264 decoder transform behind the viewer's decoder seam.
// Windows only.

#include <expected>
#include <memory>
#include <string>

#include "pavrel/core/viewer/pipeline/h264_decoder.hpp"

namespace pavrel::win {

// A decoder over Windows' H.264 decoder transform, on the calling thread
// (which joins the multithreaded apartment); an `H264DecoderFactory`.
std::expected<std::unique_ptr<H264Decoder>, std::string> create_h264_decoder();

}  // namespace pavrel::win
