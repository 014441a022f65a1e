#pragma once
// Pixel conversions between the formats of the system: captured BGRA frames
// to NV12 for the H.264 encoder, decoded NV12 frames to paintable BGRA, and
// the small JPEG previews of shared windows. Pure functions: no state, no
// locks, any thread. The colour conversions are bit-exact, so that every
// computer turns the same frame into the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pavrel/core/nv12_picture.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

// BT.709 limited range. An odd last column or row is dropped; a picture that
// becomes empty gives width = height = 0 and no bytes. Each block's chroma
// comes from its top-left pixel. Refused (none) when `bgra` does not hold
// every row that is read, (height' − 1) × stride + width' × 4 bytes, for a
// stride below width' × 4, or when the size cannot be addressed.
[[nodiscard]] std::optional<Nv12Picture> bgra_to_nv12(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                                      std::span<const std::uint8_t> bgra);
// The same into a picture whose storage is kept, so that a recycled picture
// costs no allocation. Refused (false) as above, leaving `out` alone.
[[nodiscard]] bool bgra_to_nv12(Nv12Picture& out, std::uint32_t width, std::uint32_t height, std::size_t stride,
                                std::span<const std::uint8_t> bgra);

// Sets `out` to exactly width × 4 × height bytes (keeping its storage, so a
// recycled buffer costs no allocation) and fills it with BGRA, alpha 255.
// A row whose chroma is cut short converts only the whole pairs present; the
// rest of that row keeps what the buffer held. Refused (false, `out` left
// alone) for a width of 0, a luma stride below the width or a chroma stride
// below the width rounded up to even, luma shorter than (height − 1) ×
// luma_stride + width, chroma whose last row starts past its end or, for an odd width,
// lacks the pair under the last column, or a size that cannot be addressed.
[[nodiscard]] bool nv12_to_bgra(Bytes& out, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> luma, std::size_t luma_stride,
                                std::span<const std::uint8_t> chroma, std::size_t chroma_stride);

// A box-averaged copy whose longer side is at most `largest_side` (never
// enlarged), as a baseline JPEG of quality 70. None for an empty picture, a
// stride below width × 4, `bgra` shorter than (height − 1) × stride +
// width × 4, or when the encoder fails.
[[nodiscard]] std::optional<Bytes> thumbnail_jpeg(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                                  std::span<const std::uint8_t> bgra, std::uint32_t largest_side);

}  // namespace pavrel
