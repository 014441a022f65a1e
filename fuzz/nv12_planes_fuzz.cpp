// Any geometry, length, pitch and scan line 0 of a decoded picture's locked
// buffer: planes are given only when every row converted lies inside the
// buffer, and converting them then succeeds without reading outside it (the
// buffer is allocated to its exact length, so the address sanitizer sees a
// read past it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.hpp"
#include "pavrel/core/pixels.hpp"
#include "pavrel/windows/nv12_planes.hpp"

namespace {

std::uint32_t small(pavrel::fuzz::Input& in) {
  // Mostly small sides, now and then anything.
  const std::uint8_t kind = in.byte();
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | in.byte();
  return kind < 224 ? value % 80 : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pavrel::fuzz::Input in(data, size);
  const std::uint32_t stride = small(in);
  const std::uint32_t rows = small(in);
  const std::uint32_t width = small(in);
  const std::uint32_t height = small(in);
  const bool planar = in.byte() % 2 != 0;
  const auto pitch = static_cast<std::int32_t>(small(in) * (in.byte() % 8 == 0 ? -1 : 1));
  const std::size_t first_line = small(in);
  const std::size_t length = small(in) % 4096 * 4 + in.byte() % 4;
  std::vector<std::uint8_t> buffer(length);
  for (auto& b : buffer) b = in.byte();

  const pavrel::win::OutputView view{buffer, planar ? std::optional<std::int32_t>(pitch) : std::nullopt, first_line};
  const auto planes = pavrel::win::nv12_planes(view, stride, rows, width, height);
  if (!planes) return 0;
  const auto inside = [&](std::span<const std::uint8_t> plane) {
    return plane.data() >= buffer.data() && plane.data() + plane.size() <= buffer.data() + buffer.size();
  };
  if (!inside(planes->luma) || !inside(planes->chroma)) std::abort();
  pavrel::Bytes out;
  if (!pavrel::nv12_to_bgra(out, width, height, planes->luma, planes->luma_stride, planes->chroma,
                            planes->chroma_stride)) {
    std::abort();
  }
  return 0;
}
