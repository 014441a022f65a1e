#pragma once
// A picture in NV12, the form the H.264 encoder takes and the decoder gives:
// what the pixel conversions (pixels.hpp) and their kernels
// (pixel_kernels.hpp) both make and read.

#include <cstdint>

#include "pavrel/proto/frame.hpp"

namespace pavrel {

// Even width and height; width × height luma bytes followed by height / 2
// rows of interleaved (U, V) pairs, one pair per 2 × 2 block.
struct Nv12Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes bytes;
  bool operator==(const Nv12Picture&) const = default;
};

}  // namespace pavrel
