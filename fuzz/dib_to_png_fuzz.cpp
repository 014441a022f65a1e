// Arbitrary bytes as a clipboard bitmap: a picture that converts must
// decode back to the size its header gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pavrel/windows/clipboard_image.hpp"

namespace {
std::uint32_t read_u32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto png = pavrel::win::dib_to_png({data, size}, pavrel::win::kClipboardMaxPixels);
  if (!png) return 0;
  const auto dib = pavrel::win::png_to_dib(*png, pavrel::win::kClipboardMaxPixels);
  if (!dib) std::abort();
  const std::uint32_t width = read_u32(data + 4);
  const auto height = static_cast<std::int32_t>(read_u32(data + 8));
  const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if (read_u32(dib->data() + 4) != width || read_u32(dib->data() + 8) != rows) std::abort();
  if (dib->size() != 40 + std::uint64_t{width} * rows * 4) std::abort();
  return 0;
}
