#pragma once
// The NV12 planes of a decoded picture's locked buffer, found before any
// byte is converted. The buffer comes from the decoder transform, so its
// length, pitch and scan line 0 are taken as claims: planes are given only
// when every row that the conversion reads lies inside the locked bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pavrel/windows/media_transform.hpp"

namespace pavrel::win {

struct Nv12Planes {
  std::span<const std::uint8_t> luma;
  std::size_t luma_stride = 0;
  std::span<const std::uint8_t> chroma;
  std::size_t chroma_stride = 0;
};

// The planes of a `width` × `height` picture (both at least 1, at most the
// output's size) in a buffer laid out for an output `rows` lines high.
// A plain buffer (no pitch) holds the luma plane of `rows` × `stride` bytes
// and the chroma plane after it, both rows `stride` apart. A two-dimensional
// one holds them from scan line 0 with its pitch as the row step; a negative
// pitch (a picture stored bottom up) is refused, since reading forward from
// scan line 0 would leave the buffer. None when a row read would lie
// outside the bytes, chroma's last row included, or a row is shorter than
// the picture.
[[nodiscard]] std::optional<Nv12Planes> nv12_planes(const OutputView& locked, std::uint32_t stride,
                                                    std::uint32_t rows, std::uint32_t width,
                                                    std::uint32_t height);

}  // namespace pavrel::win
