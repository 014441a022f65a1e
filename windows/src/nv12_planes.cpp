#include "pavrel/windows/nv12_planes.hpp"

#include <algorithm>

namespace pavrel::win {
namespace {

// Bytes from a plane's start to the end of its last row read: `lines` rows
// `step` apart, the last `row` bytes long. None when it cannot be counted.
std::optional<std::uint64_t> plane_reach(std::uint64_t lines, std::uint64_t step, std::uint64_t row) {
  std::uint64_t before = 0;
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(lines - 1, step, &before) || __builtin_add_overflow(before, row, &total)) {
    return std::nullopt;
  }
  return total;
}

}  // namespace

std::optional<Nv12Planes> nv12_planes(const OutputView& locked, std::uint32_t stride, std::uint32_t rows,
                                      std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || height > rows) return std::nullopt;
  std::uint64_t step = stride;
  std::uint64_t start = 0;
  if (locked.pitch) {
    if (*locked.pitch < 0) return std::nullopt;
    step = static_cast<std::uint64_t>(*locked.pitch);
    start = locked.first_line;
  }
  // Chroma rows hold a (U, V) pair for every two columns, an odd last
  // column included.
  const std::uint64_t chroma_row = (std::uint64_t{width} + 1) / 2 * 2;
  if (step < chroma_row || start > locked.bytes.size()) return std::nullopt;
  const std::uint64_t available = locked.bytes.size() - start;
  std::uint64_t luma_plane = 0;
  if (__builtin_mul_overflow(std::uint64_t{rows}, step, &luma_plane)) return std::nullopt;
  const auto luma_reach = plane_reach(height, step, width);
  const auto chroma_reach = plane_reach((std::uint64_t{height} + 1) / 2, step, chroma_row);
  if (!luma_reach || !chroma_reach || luma_plane > available || *chroma_reach > available - luma_plane) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> from_first = locked.bytes.subspan(start);
  Nv12Planes planes;
  planes.luma = from_first.first(luma_plane);
  planes.luma_stride = step;
  if (locked.pitch) {
    // The chroma plane is half the luma plane's size.
    planes.chroma = from_first.subspan(luma_plane, std::min<std::uint64_t>(luma_plane / 2, available - luma_plane));
  } else {
    planes.chroma = from_first.subspan(luma_plane);
  }
  planes.chroma_stride = step;
  if (planes.chroma.size() < *chroma_reach) return std::nullopt;
  return planes;
}

}  // namespace pavrel::win
