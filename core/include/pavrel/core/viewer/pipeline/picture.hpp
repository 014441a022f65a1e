#pragma once
// One decoded frame ready to paint: BGRA, 4 bytes per pixel, rows of exactly
// width × 4 bytes, top row first, alpha 255. Never changed once made; shared
// between the pipeline and the painter.

#include <cstdint>

#include "pavrel/base/bytes.hpp"

namespace pavrel {

struct Picture {
  Bytes pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace pavrel
